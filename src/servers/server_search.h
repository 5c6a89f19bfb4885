#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// How server selection compares what the user types with the catalogue's
// names and codes: both sides are folded (case folded, accents and other
// combining marks taken off, so "zurich" finds "Zürich" and "القاهره" with
// its vowel marks finds "القاهرة"), then a folded name matches when it
// contains the folded query anywhere.
namespace serversearch {

// The folded form of text. Plain ASCII is only lower-cased, which keeps the
// common case cheap.
QString fold(QStringView text);

// The query as it is compared: folded, white space at either end dropped.
QString foldQuery(QStringView query);

// True when the folded name contains the folded query (an empty query
// matches nothing: nothing is being searched).
inline bool matches(QStringView foldedName, QStringView foldedQuery)
{
    return !foldedQuery.isEmpty() && foldedName.contains(foldedQuery);
}

// text as Qt Quick's styled text with the first part that matches the folded
// query in the accent colour, the rest escaped; just escaped when nothing
// matches. The coloured part covers whole characters of text, accents
// included.
QString emphasise(const QString &text, QStringView foldedQuery);

} // namespace serversearch
