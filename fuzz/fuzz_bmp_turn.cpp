// The BMP turn over any bytes: a picture it takes comes back the same after four quarter turns (a seed whose row
// padding is zero).
#include "fileops/bmptransform.h"
#include "fuzz/fuzzcheck.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray source(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!BmpTransform::canTurn(source))
        return 0;
    QByteArray turned = source;
    for (int i = 0; i < 4; ++i)
        turned = BmpTransform::turn(turned, 1);
    FUZZ_CHECK(turned == source);
    return 0;
}
