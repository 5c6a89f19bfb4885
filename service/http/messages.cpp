/*
 * Picks the text for a message id in one of two languages. The header value is first reduced to a
 * bare lower-case code by languageOf; message then compares that code with "tr" and indexes a
 * constant table by the enum's numeric value. A new enumerator therefore needs a row at the same
 * position in the table.
 */
#include "http/messages.h"

#include <array>

namespace {
// One table row. The id repeats the row's position so that message can check it against the id
// asked for.
struct Wording {
    Msg id;
    const char *en;
    const char *tr;
};

// Kept in the order of the enum so that a look-up is an index.
constexpr std::array wordings{
    Wording{Msg::Ok, "OK", "Tamam"},
    Wording{Msg::Registered, "Your account has been created.", "Hesabınız oluşturuldu."},
    Wording{Msg::LoggedIn, "Signed in.", "Giriş yapıldı."},
    Wording{Msg::LoggedOut, "Signed out.", "Çıkış yapıldı."},
    Wording{Msg::DeviceLimit, "This account has reached its device limit. Remove a device to sign in.",
            "Bu hesap cihaz sınırına ulaştı. Giriş yapmak için bir cihazı kaldırın."},
    Wording{Msg::DeviceRemoved, "The device has been removed.", "Cihaz kaldırıldı."},
    Wording{Msg::AccountDeleted, "Your account has been deleted.", "Hesabınız silindi."},
    Wording{Msg::FeedbackSaved, "Thank you for your feedback.", "Geri bildiriminiz için teşekkürler."},
    Wording{Msg::MissingSourceToken, "This application is not allowed to use the service.",
            "Bu uygulamanın servisi kullanma izni yok."},
    Wording{Msg::MissingToken, "Your session is not valid. Please sign in again.",
            "Oturumunuz geçerli değil. Lütfen yeniden giriş yapın."},
    Wording{Msg::MalformedJson, "The request body is not valid JSON.",
            "İstek gövdesi geçerli bir JSON değil."},
    Wording{Msg::BodyTooLarge, "The request body is too large.", "İstek gövdesi çok büyük."},
    Wording{Msg::InvalidAccountNumber, "The account number must be 16 digits.",
            "Hesap numarası 16 haneli olmalıdır."},
    Wording{Msg::AccountNotFound, "No account with this number exists.",
            "Bu numaraya ait bir hesap bulunamadı."},
    Wording{Msg::InvalidDeviceId, "The device identifier is not valid.", "Cihaz kimliği geçerli değil."},
    Wording{Msg::DeviceNotFound, "The device was not found on this account.", "Cihaz bu hesapta bulunamadı."},
    Wording{Msg::InvalidServerToken, "The server identifier is not valid.", "Sunucu kimliği geçerli değil."},
    Wording{Msg::ServerNotFound, "The server was not found.", "Sunucu bulunamadı."},
    Wording{Msg::InvalidSplitTunneling, "The split tunneling settings are not valid.",
            "Bölünmüş tünel ayarları geçerli değil."},
    Wording{Msg::InvalidDeleteType, "The request type must be \"delete\" or \"advice\".",
            "İstek türü \"delete\" veya \"advice\" olmalıdır."},
    Wording{Msg::InvalidDeleteReason, "Please choose one of the offered reasons.",
            "Lütfen sunulan nedenlerden birini seçin."},
    Wording{Msg::MessageRequired, "Please write a message.", "Lütfen bir mesaj yazın."},
    Wording{Msg::NotFound, "Not found.", "Bulunamadı."},
    Wording{Msg::MethodNotAllowed, "This method is not allowed here.", "Bu yöntem burada kullanılamaz."},
    Wording{Msg::ServiceError, "The service could not complete the request.", "Servis isteği tamamlayamadı."},
    Wording{Msg::PeerFailed, "The tunnel endpoint could not be prepared.", "Tünel uç noktası hazırlanamadı."},
};
} // namespace

QString languageOf(const QByteArray &activeLang)
{
    QByteArray lang = activeLang.trimmed().toLower();
    // A hyphen wins over an underscore even when it comes later: "tr_TR" is cut to "tr", but
    // "zh_Hant-TW" to "zh_hant".
    const qsizetype cut = lang.indexOf('-') >= 0 ? lang.indexOf('-') : lang.indexOf('_');
    // A separator at the very front leaves an empty code, which message answers in English.
    if (cut >= 0)
        lang.truncate(cut);
    return QString::fromLatin1(lang);
}

QString message(Msg id, const QString &language)
{
    // Msg::Registered is 1 and so takes the second row. An id past the last row makes at() throw
    // std::out_of_range.
    const Wording &w = wordings.at(static_cast<std::size_t>(id));
    // Catches rows out of step with the enum, but only in builds where Q_ASSERT is active.
    Q_ASSERT(w.id == id);
    // The comparison is exact, so language should already have the form languageOf gives: "TR" or
    // "tr-TR" would get English.
    return QString::fromUtf8(language == u"tr" ? w.tr : w.en);
}
