// Version comparison: it never fails, and it is an order (the update policy
// and the archive both rank builds by it).
#include "fuzz_support.h"
#include "utils/version_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> parts = fuzz::fields(data, size);
    const QString a = fuzz::field(parts, 0);
    const QString b = fuzz::field(parts, 1);
    const QString c = fuzz::field(parts, 2);
    const int ab = VersionUtils::compareSemver(a, b);
    const int bc = VersionUtils::compareSemver(b, c);
    const int ac = VersionUtils::compareSemver(a, c);
    FUZZ_CHECK(ab >= -1 && ab <= 1);
    FUZZ_CHECK(VersionUtils::compareSemver(a, a) == 0);
    FUZZ_CHECK(VersionUtils::compareSemver(b, a) == -ab);
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0);
    if (ab == 0)
        FUZZ_CHECK(bc == ac);
    // Build metadata and surrounding space never change the outcome.
    FUZZ_CHECK(VersionUtils::compareSemver(u' ' + a + QStringLiteral("+build.7 "), b) == ab);
    return 0;
}
