#pragma once

// Helpers of the quality demosaic tests: the kernels of methods 1-3 picked by
// sample width, and row-name tables over width x order.

#include "kernelfixtures.h"

#include <QString>
#include <QTest>

namespace QualityTest {

enum class Method { Vng = 1, Ppg = 2, Ahd = 3 };

inline const char *methodName(Method m)
{
    return m == Method::Vng ? "vng" : m == Method::Ppg ? "ppg" : "ahd";
}

// The own kernel of a method. AHD runs on `proc` (its scratch and bit depth).
template <typename S>
void runOwn(Method m, orvikcam::PlProc<S> *proc, bool bgr, std::uint8_t code, const std::uint8_t *table, int w,
            int h, const S *raw, S *out, int bits, int P, bool topDown)
{
    using namespace orvikcam;
    if constexpr (sizeof(S) == 1) {
        if (m == Method::Vng)
            (bgr ? Demosaic8VngBgr : Demosaic8VngRgb)(code, table, w, h, raw, out, bits, P, topDown);
        else if (m == Method::Ppg)
            (bgr ? Demosaic8PpgBgr : Demosaic8PpgRgb)(code, table, w, h, raw, out, bits, P, topDown);
        else
            (bgr ? Demosaic8AhdBgr : Demosaic8AhdRgb)(proc, code, table, w, h, raw, out, P, topDown);
    } else {
        if (m == Method::Vng)
            (bgr ? Demosaic16VngBgr : Demosaic16VngRgb)(code, table, w, h, raw, out, bits, P, topDown);
        else if (m == Method::Ppg)
            (bgr ? Demosaic16PpgBgr : Demosaic16PpgRgb)(code, table, w, h, raw, out, bits, P, topDown);
        else
            (bgr ? Demosaic16AhdBgr : Demosaic16AhdRgb)(proc, code, table, w, h, raw, out, P, topDown);
    }
}

// A frame through one method's own kernel on a fresh processor of that order.
template <typename S>
std::vector<S> demosaic(Method m, bool bgr, int code, int w, int h, const std::vector<S> &raw, int bits, int P,
                        bool topDown)
{
    auto proc = KernelTest::makeProcessor<S>(bgr, P, topDown, false);
    proc->bitDepth = std::uint8_t(bits);
    std::vector<S> out = KernelTest::sentinelImage<S>(w, h, P);
    runOwn<S>(m, proc.get(), bgr, std::uint8_t(code), proc->BayerChannelTable, w, h, raw.data(), out.data(), bits,
              P, topDown);
    return out;
}

template <typename S>
S at(const std::vector<S> &out, int w, int P, int row, int x, int k)
{
    return out[std::size_t(row) * orvikcam::rowStride<S>(std::size_t(w), std::size_t(P)) + std::size_t(x) * P + k];
}

// Rows <prefix>-<method>-<8|16>-<bgr|rgb>-p<P> with columns method, wide, bgr, P.
inline void addMethodRows(std::initializer_list<Method> methods)
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<bool>("bgr");
    QTest::addColumn<int>("P");
    for (Method m : methods)
        for (bool wide : {false, true})
            for (bool bgr : {true, false})
                for (int P : {3, 4})
                    QTest::newRow(qPrintable(QStringLiteral("%1-%2-%3-p%4")
                                                 .arg(QString::fromLatin1(methodName(m)),
                                                      wide ? QStringLiteral("16") : QStringLiteral("8"),
                                                      bgr ? QStringLiteral("bgr") : QStringLiteral("rgb"))
                                                 .arg(P)))
                        << int(m) << wide << bgr << P;
}

} // namespace QualityTest
