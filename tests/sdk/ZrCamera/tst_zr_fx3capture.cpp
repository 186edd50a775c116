// An FX3 camera opened for commands: open and close, plain commands and
// transactions in direct and stream mode, against the simulated camera.
#include "cyusbdevice.h"
#include "fx3capture.h"
#include "fx3simfixture.h"
#include "testkit.h"

#include <atomic>
#include <thread>
#include <vector>

class TestZrFx3Capture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { startFx3Simulation(); }
    void cleanup()
    {
        Usb::Sim::unplugAll();
        Win::Clock::setScale(0.01);
    }

    void openAndClose()
    {
        Fx3::Capture capture;
        QCOMPARE(capture.open(0), int(Fx3::kNoDevice));
        QVERIFY(!capture.isOpen());
        plugFx3Camera();
        QCOMPARE(capture.open(1), int(Fx3::kOpenFailed));
        QVERIFY(!capture.isOpen());
        QCOMPARE(capture.open(0), 0);
        QVERIFY(capture.isOpen());
        QCOMPARE(capture.close(), 0);
        QVERIFY(!capture.isOpen());
        QCOMPARE(capture.close(), 0);
        auto noBulk = plugFx3Camera();
        noBulk->removeEndpoint(0x01);
        QCOMPARE(capture.open(1), int(Fx3::kOpenFailed));
    }

    void commands()
    {
        int id = 0;
        auto model = plugFx3Camera(&id);
        Fx3::Capture capture;
        Fx3::Block block = Fx3::makeReadDsnBlock();
        QCOMPARE(capture.sendCommand(block.data()), int(Fx3::kNotOpen));
        QVERIFY(!capture.probeConnection());
        QCOMPARE(capture.open(0), 0);
        QCOMPARE(capture.sendCommand(block.data()), 0);
        QCOMPARE(int(block[1021]), 0xF7);
        QCOMPARE(int(block[1022]), 0x5F);
        QCOMPARE(model->blocks().back(), std::vector<uint8_t>(block.begin(), block.end()));

        Usb::SimFault fault;
        fault.failCount = 2;
        Usb::Sim::setFault(id, 0x01, fault);
        QCOMPARE(capture.sendCommand(block.data()), int(Fx3::kWriteFailed));
        QCOMPARE(capture.sendCommandRetry(block.data(), 0), 0);
        Usb::Sim::setFault(id, 0x01, fault);
        QCOMPARE(capture.sendCommandRetry(block.data(), 2), 0); // the second try's write goes through

        const size_t before = model->blocks().size();
        QVERIFY(capture.probeConnection());
        QVERIFY(capture.probeConnection());
        const auto blocks = model->blocks();
        QCOMPARE(blocks.size(), before + 2);
        QCOMPARE(int(blocks[before + 1][1022]), int(uint8_t(blocks[before][1022] + 1)));
        QCOMPARE(int(blocks[before][0]), 0);
    }

    void directTransactions()
    {
        int id = 0;
        auto model = plugFx3Camera(&id);
        Fx3::Capture capture;
        std::vector<uint8_t> answer(Fx3::kAnswerBytes);
        Fx3::Block block = Fx3::makeReadDsnBlock();
        QCOMPARE(capture.transact(block.data(), answer.data(), 1000), int(Fx3::kNotOpen));
        QCOMPARE(capture.open(0), 0);
        QCOMPARE(capture.transact(block.data(), answer.data(), 1000), 0);
        QCOMPARE(int(answer[5]), 0xEF);
        QCOMPARE(int(answer[12]), 0x00);
        QCOMPARE(int(answer[9]), 0x23);

        // A wrong echo, then silence: the next read fails after the endpoint's time-out.
        const int resets = Usb::Sim::resetCount(id);
        model->setWrongEchoes(1);
        const int64_t start = Win::Clock::nowMs();
        QCOMPARE(capture.transact(block.data(), answer.data(), 5000), int(Fx3::kReadFailed));
        QVERIFY(Win::Clock::nowMs() - start >= 400);
        QCOMPARE(Usb::Sim::resetCount(id), resets + 1);

        // Answers with other check bytes that keep coming until the time-out.
        model->setChatter(true);
        model->setWrongEchoes(1);
        QCOMPARE(capture.transact(block.data(), answer.data(), 1000), int(Fx3::kOtherAnswers));
        model->setChatter(false);
        model->reset();

        model->setSilent(true);
        QCOMPARE(capture.transactRetry(block.data(), answer.data(), 1000, 3), int(Fx3::kReadFailed));
        QCOMPARE(Usb::Sim::resetCount(id), resets + 4);
        QCOMPARE(capture.transactRetry(block.data(), answer.data(), 1000, 0), 0);
        QVERIFY(!capture.responseExpected());
    }

    void streamTransactions()
    {
        // Real time: at the usual 1/100 the receive thread's 100 ms transfer
        // wait is 1 ms, which a busy machine overruns.
        Win::Clock::setScale(1.0);
        int id = 0;
        auto model = plugFx3Camera(&id);
        model->setSilent(true);
        // A steady stream keeps the receive thread out of its silence recovery.
        model->setFramePeriodMs(20);
        model->setAcquiring(true);
        Fx3::Capture capture;
        QCOMPARE(capture.open(0), 0);
        capture.setGrabbing(true);
        std::vector<uint8_t> answer(Fx3::kAnswerBytes, 0);
        Fx3::Block block = Fx3::makeReadDsnBlock();
        // At the test clock's pace a busy machine can hold the stream back past
        // the receive thread's transfer wait; its recovery resets the port and
        // fails the waiter, which is still no answer. Transactions in stream
        // mode reset nothing themselves: after close, every reset since here
        // is one of the receive thread's.
        const int resets = Usb::Sim::resetCount(id);
        const int recoveries = capture.streamRecoveries();
        QCOMPARE(capture.transactRetry(block.data(), answer.data(), 100, 3), int(Fx3::kNoAnswer));
        QVERIFY(!capture.responseExpected());

        // Handed over by the stream side: an answer to another command completes nothing.
        const std::vector<uint8_t> stale(Fx3::kAnswerBytes, 0x55), ours(Fx3::kAnswerBytes, 0xAA);
        std::atomic<bool> stop{false};
        std::thread stream([&] {
            while (!capture.responseExpected() && !stop)
                std::this_thread::yield();
            capture.deliverResponse(Fx3::makeResponse(stale.data(), stale.size(), 0x12, 0x34).data());
            capture.deliverResponse(Fx3::makeResponse(ours.data(), ours.size(), 0xF7, 0x5F).data());
        });
        const int rc = capture.transact(block.data(), answer.data(), 100000);
        stop = true;
        stream.join();
        QCOMPARE(rc, 0);
        QCOMPARE(int(answer[0]), 0xAA);

        std::thread giveUp([&] {
            while (!capture.responseExpected() && !stop)
                std::this_thread::yield();
            capture.failWaiters();
        });
        stop = false;
        const int failed = capture.transact(block.data(), answer.data(), 100000);
        stop = true;
        giveUp.join();
        QCOMPARE(failed, int(Fx3::kNoAnswer));

        QCOMPARE(capture.close(), 0);
        QCOMPARE(Usb::Sim::resetCount(id) - resets, capture.streamRecoveries() - recoveries);
    }
};

TV_TEST_MAIN(TestZrFx3Capture)
#include "tst_zr_fx3capture.moc"
