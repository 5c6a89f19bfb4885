#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The application theme: seed colour, font family, the fifteen text styles and
// the palette the screens share. Values are ARGB.
namespace ThemeConstants {

enum class TextSlot {
    DisplayLarge, DisplayMedium, DisplaySmall,
    HeadlineLarge, HeadlineMedium, HeadlineSmall,
    TitleLarge, TitleMedium, TitleSmall,
    BodyLarge, BodyMedium, BodySmall,
    LabelLarge, LabelMedium, LabelSmall,
};

struct TextStyle {
    int size;   // logical pixels
    int weight; // 100..900
};

inline constexpr std::array<TextStyle, 15> TEXT_THEME{{
    {16, 600}, {14, 600}, {12, 500}, // display
    {36, 700}, {24, 700}, {20, 700}, // headline
    {18, 700}, {16, 700}, {14, 700}, // title
    {16, 500}, {14, 500}, {12, 500}, // body
    {22, 600}, {20, 600}, {10, 400}, // label
}};

inline constexpr TextStyle style(TextSlot slot) { return TEXT_THEME[std::size_t(slot)]; }

// The slot a style key names ("h1".."h6", "sh1".."sh3", "p1".."p3"), compared
// exactly and case-sensitively; any other key is body large.
TextSlot slotForKey(const QString &key);
inline TextStyle styleForKey(const QString &key) { return style(slotForKey(key)); }

inline constexpr const char *fontFamily = "Poppins";
inline constexpr std::uint32_t seedColor = 0xFF0789FE;

// Shared palette of the dark screens.
inline constexpr std::uint32_t background = 0xFF222D43;
inline constexpr std::uint32_t textPrimary = 0xFFFCFCFC;
inline constexpr std::uint32_t textMuted = 0xFFB9B9B9;
inline constexpr std::uint32_t accent = 0xFF0789FE;
inline constexpr std::uint32_t error = 0xFFFC5C65;

QString colorName(std::uint32_t argb); // "#AARRGGBB"

} // namespace ThemeConstants
