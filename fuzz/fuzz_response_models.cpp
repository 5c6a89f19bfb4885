// The account, sign-in and status answers of the service: a body is read or
// refused, never half read, and what is read writes back to a body that
// reads to the same model.
#include "fuzz_support.h"
#include "models/account_details_model.h"
#include "models/auth_login_failed.h"
#include "models/auth_login_success.h"
#include "models/status_model.h"
#include "api/envelope.h"
#include "api/json_body.h"

namespace {

template <typename Record> void writesBackTheSame(const Record &record)
{
    const boost::json::object written = record.toJson();
    const auto again = Record::fromJson(written);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->toJson() == written);
}

template <typename Model> void readEnvelope(const boost::json::object &body)
{
    const auto model = Model::fromJson(body);
    FUZZ_CHECK(model.ok() == model.error().isEmpty());
    if (!model)
        return;
    if (model->status)
        writesBackTheSame(*model->status);
    if (model->data)
        writesBackTheSame(*model->data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<boost::json::value> body = jsonbody::parse(fuzz::bytes(data, size));
    if (!body)
        return 0;
    // The raw envelope is read before any model, whatever the body is.
    const QString word = envelope::statusWord(*body);
    if (!word.isEmpty())
        FUZZ_CHECK(envelope::hasStatus(*body));
    if (envelope::firstError(*body))
        FUZZ_CHECK(envelope::hasStatus(*body));
    if (!body->is_object())
        return 0;
    const boost::json::object &object = body->get_object();
    readEnvelope<AccountDetailsModel>(object);
    readEnvelope<AuthLoginSuccessModel>(object);
    readEnvelope<AuthLoginFailedModel>(object);
    if (const auto status = StatusModel::fromJson(object))
        writesBackTheSame(*status);
    return 0;
}
