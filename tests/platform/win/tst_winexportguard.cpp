/*
 * Checks how the guard wrappers turn whatever leaves a callable, be it a normal return or a C++
 * exception, into a plain result. The data-driven test hands a row's case number to one shared
 * body and compares both the HRESULT and the first out-parameter. The other two tests cover a null
 * out-parameter and the variant that returns a failure value chosen by the caller.
 */
#include "winexportguard.h"

#include <QTest>

#include <stdexcept>

// addColumn and QFETCH need HRESULT as a declared meta-type before it can be a column type.
Q_DECLARE_METATYPE(HRESULT)

class TestWinExportGuard : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<HRESULT>("expected");
        QTest::addColumn<int>("expectedOut");
        QTest::newRow("success keeps the out-parameter") << 0 << S_OK << 7;
        QTest::newRow("out of memory") << 1 << E_OUTOFMEMORY << 0;
        QTest::newRow("runtime error") << 2 << E_FAIL << 0;
        QTest::newRow("thrown int") << 3 << E_FAIL << 0;
        QTest::newRow("failure code from the body") << 4 << E_INVALIDARG << 0;
    }

    void outcomes()
    {
        QFETCH(int, what);
        QFETCH(HRESULT, expected);
        QFETCH(int, expectedOut);
        // Both start non-zero, so the check inside the body fails unless guardedHr has zeroed them
        // first.
        int out = -1;
        unsigned second = 99;
        const HRESULT hr = Win::guardedHr(
            [&]() -> HRESULT {
                if (out != 0 || second != 0)
                    return E_UNEXPECTED; // out-parameters are zeroed before the body
                switch (what) {
                case 0:
                    out = 7;
                    return S_OK;
                case 1:
                    // Written before the throw, so the expected 0 shows that the guard clears the
                    // value again after a failure.
                    out = 7;
                    throw std::bad_alloc();
                case 2:
                    out = 7;
                    throw std::runtime_error("x");
                case 3:
                    out = 7;
                    throw 3;
                default:
                    return E_INVALIDARG;
                }
            },
            &out, &second);
        QCOMPARE(hr, expected);
        QCOMPARE(out, expectedOut);
    }

    // A null out-parameter answers E_POINTER, the body never runs, the others are zeroed.
    void nullOutParameter()
    {
        bool ran = false;
        int out = 5;
        int *none = nullptr;
        const HRESULT hr = Win::guardedHr([&] { ran = true; return S_OK; }, &out, none);
        QCOMPARE(hr, E_POINTER);
        QVERIFY(!ran);
        QCOMPARE(out, 0);
    }

    void plainFailureValue()
    {
        // The lambda needs its explicit return type, since a body that just throws would be
        // deduced as void.
        QCOMPARE(Win::guarded(-1, []() -> int { throw std::bad_alloc(); }), -1);
        QCOMPARE(Win::guarded(-1, [] { return 4; }), 4);
    }
};

QTEST_GUILESS_MAIN(TestWinExportGuard)
#include "tst_winexportguard.moc"
