/*
 * Checks the server's wire formats without a socket: what it reads from clients (requests, URLs,
 * Transport headers) and what it writes (RTP packets, the SDP fmtp line, RTCP sender reports). The
 * parsing tests are driven by tables, where each _data slot fills the rows that the slot of the
 * same name runs through. The H.264 tests use small hand-made byte streams, so the expected sizes
 * and header bits can be worked out by hand.
 */
#include "rtp_packet.h"
#include "rtsp_packet.h"
#include "testkit.h"

using namespace xop;

// Lets Qt Test keep the enum in a QVariant, which a data column needs.
Q_DECLARE_METATYPE(xop::ParseStatus)

class TestRtspPacket : public QObject
{
    Q_OBJECT

private slots:
    void parseRequest_data()
    {
        // The method and consumed columns are read only for Complete rows.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<xop::ParseStatus>("status");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("consumed");
        const QByteArray options = "OPTIONS rtsp://127.0.0.1/live RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        QTest::newRow("options") << options << ParseStatus::Complete << "OPTIONS"
                                 << options.size();
        // Consumed must cover the first request alone, 51 of 102 bytes, so that a caller can go on
        // parsing from there.
        QTest::newRow("two requests") << options + options << ParseStatus::Complete
                                      << "OPTIONS" << options.size();
        QTest::newRow("partial head") << options.left(20) << ParseStatus::Incomplete << ""
                                      << 0;
        const QByteArray withBody =
            "SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nhello";
        QTest::newRow("body") << withBody << ParseStatus::Complete << "SET_PARAMETER"
                              << withBody.size();
        // The head is whole but only "hel" of the five body bytes is there, so the request has to
        // wait.
        QTest::newRow("partial body") << withBody.chopped(2) << ParseStatus::Incomplete << ""
                                      << 0;
        // One byte over 4096. The announced length alone must be refused, without waiting for a
        // body, so none is supplied.
        QTest::newRow("body over 4 KiB")
            << QByteArray("SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 4097\r\n\r\n")
            << ParseStatus::Malformed << "" << 0;
        QTest::newRow("negative length")
            << QByteArray("SET_PARAMETER * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: -1\r\n\r\n")
            << ParseStatus::Malformed << "" << 0;
        // Without the limit this would be Incomplete for ever and the caller would go on
        // collecting bytes. The next row shows that the limit also holds for a head that does end.
        QTest::newRow("head over 8 KiB without end")
            << QByteArray("OPTIONS * RTSP/1.0\r\nX: ") + QByteArray(8200, 'a')
            << ParseStatus::Malformed << "" << 0;
        QTest::newRow("head over 8 KiB")
            << QByteArray("OPTIONS * RTSP/1.0\r\nX: ") + QByteArray(8200, 'a') + "\r\n\r\n"
            << ParseStatus::Malformed << "" << 0;
        QTest::newRow("garbage") << QByteArray("GARBAGE\r\n\r\n") << ParseStatus::Malformed << ""
                                 << 0;
        QTest::newRow("other version")
            << QByteArray("OPTIONS * RTSP/2.0\r\nCSeq: 1\r\n\r\n") << ParseStatus::Malformed
            << "" << 0;
        QTest::newRow("header without colon")
            << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq 1\r\n\r\n") << ParseStatus::Malformed << ""
            << 0;
        // The length is passed because the constructor would otherwise stop at the NUL inside the
        // value. The text is 32 bytes long, and 33 includes the literal's own closing NUL.
        QTest::newRow("nul byte") << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\0\r\n\r\n", 33)
                                  << ParseStatus::Malformed << "" << 0;
        // Lines end in CR LF. A lone line feed must fail, or "1\nX: y" would pass as a single CSeq
        // value.
        QTest::newRow("bare line feed in a value")
            << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\nX: y\r\n\r\n")
            << ParseStatus::Malformed << "" << 0;
    }

    void parseRequest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(xop::ParseStatus, status);
        QFETCH(QString, method);
        QFETCH(int, consumed);
        RtspRequest request;
        // Starts at a number that no row expects (51 and 61 are the real ones), so a parser that
        // leaves it untouched fails.
        std::size_t used = 99;
        QCOMPARE(xop::parseRequest(bytes.constData(), bytes.size(), request, used), status);
        if (status == ParseStatus::Complete) {
            QCOMPARE(QString::fromStdString(request.method), method);
            QCOMPARE(int(used), consumed);
            // Asks for "cseq" while the requests say "CSeq": header lookup must not depend on
            // case.
            QCOMPARE(QString::fromStdString(request.header("cseq")).isEmpty(), false);
        }
    }

    void urlPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        // The path comes without its leading slash, one trailing slash or the query. An empty
        // result stands both for a URL without a path and for a scheme other than rtsp, while "*"
        // is kept as it is.
        QTest::newRow("stream") << "rtsp://127.0.0.1:8554/live" << "live";
        QTest::newRow("slash") << "rtsp://127.0.0.1:8554/live/" << "live";
        QTest::newRow("track") << "rtsp://h/live/track0" << "live/track0";
        QTest::newRow("query") << "rtsp://h/live?x=1" << "live";
        QTest::newRow("no path") << "rtsp://h:8554" << "";
        QTest::newRow("star") << "*" << "*";
        QTest::newRow("other scheme") << "http://h/live" << "";
    }

    void urlPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QCOMPARE(QString::fromStdString(xop::urlPath(url.toStdString())), path);
    }

    void transport_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("tcp");
        // First and second are the RTP and RTCP channels for TCP and the client ports for UDP.
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("udp") << "RTP/AVP;unicast;client_port=5000-5001" << true << false << 5000
                             << 5001;
        QTest::newRow("udp profile") << "RTP/AVP/UDP;unicast;client_port=6000-6001" << true
                                     << false << 6000 << 6001;
        // A single port is taken for RTP, and RTCP gets the one above it: 7000 gives 7001.
        QTest::newRow("one port") << "RTP/AVP;unicast;client_port=7000" << true << false << 7000
                                  << 7001;
        QTest::newRow("tcp") << "RTP/AVP/TCP;unicast;interleaved=0-1" << true << true << 0 << 1;
        QTest::newRow("tcp no channels") << "RTP/AVP/TCP;unicast" << true << true << 0 << 1;
        // A comma separates the offers in order of preference. The first names a profile that is
        // not supported, so the second one must be taken with its own channels.
        QTest::newRow("second offer") << "RTP/SAVP;unicast,RTP/AVP/TCP;interleaved=2-3" << true
                                      << true << 2 << 3;
        // Refused although the ports beside it are valid: a destination parameter rules out the
        // offer.
        QTest::newRow("destination") << "RTP/AVP;unicast;destination=10.0.0.9;client_port=5000-5001"
                                     << false << false << 0 << 0;
        QTest::newRow("multicast") << "RTP/AVP;multicast;port=5000-5001" << false << false << 0
                                   << 0;
        QTest::newRow("udp without ports") << "RTP/AVP;unicast" << false << false << 0 << 0;
        QTest::newRow("port zero") << "RTP/AVP;unicast;client_port=0-1" << false << false << 0
                                   << 0;
        // The range must be checked before the value is narrowed, since 70000 cut to 16 bits would
        // pass as port 4464.
        QTest::newRow("port too large") << "RTP/AVP;unicast;client_port=70000-70001" << false
                                        << false << 0 << 0;
        // A channel is a single byte in the interleaved prefix, so 300 would be cut to 44.
        QTest::newRow("channel too large") << "RTP/AVP/TCP;interleaved=300-301" << false << false
                                           << 0 << 0;
        QTest::newRow("unknown") << "RAW/RAW/UDP;unicast" << false << false << 0 << 0;
    }

    void transport()
    {
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(bool, tcp);
        QFETCH(int, first);
        QFETCH(int, second);
        TransportRequest t;
        QCOMPARE(parseTransport(value.toStdString(), t), accepted);
        // After a refusal the fields of t have no defined meaning here and are not compared.
        if (!accepted)
            return;
        QCOMPARE(t.kind == TransportRequest::Tcp, tcp);
        QCOMPARE(int(tcp ? t.rtpChannel : t.clientRtpPort), first);
        QCOMPARE(int(tcp ? t.rtcpChannel : t.clientRtcpPort), second);
    }

    void splitsAtBothStartCodes()
    {
        // The first unit has no start code in front, the second follows a four-byte one and the
        // third a three-byte one. The extra zero of the longer code must not be counted to the
        // unit before it, hence sizes 3, 2 and 4.
        const uint8_t bytes[] = {0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4, 5, 6};
        const auto units = splitNalUnits(bytes, sizeof bytes);
        QCOMPARE(int(units.size()), 3);
        QCOMPARE(int(units[0].size), 3);
        QCOMPARE(int(units[1].size), 2);
        QCOMPARE(units[1].data[0], uint8_t(0x68));
        QCOMPARE(int(units[2].size), 4);
        // A start code at the very beginning must not produce an empty unit ahead of the first
        // real one.
        const uint8_t leading[] = {0, 0, 0, 1, 0x41, 9};
        const auto one = splitNalUnits(leading, sizeof leading);
        QCOMPARE(int(one.size()), 1);
        QCOMPARE(one[0].data[0], uint8_t(0x41));
    }

    // Single NAL unit packets up to the limit, FU-A beyond it, marker on the
    // picture's last packet; the fragments put together give the unit back.
    void packetizesAndFragments()
    {
        std::vector<uint8_t> frame = {0x06, 5, 5, 0, 0, 1};
        std::vector<uint8_t> slice(5000);
        // Neighbouring bytes differ by 7 modulo 256, so two zeros never meet and the filling
        // cannot contain a start code that would split the slice.
        for (std::size_t i = 0; i < slice.size(); ++i)
            slice[i] = static_cast<uint8_t>(i * 7 + 1);
        slice[0] = 0x65;
        frame.insert(frame.end(), slice.begin(), slice.end());
        const auto payloads = packetizeH264(frame.data(), frame.size());
        QVERIFY(payloads.size() >= 5);
        QCOMPARE(payloads[0].bytes, std::vector<uint8_t>({0x06, 5, 5}));
        // The unit's header byte is not among the fragment data. It is put together from the top
        // three bits of the first fragment byte and the low five of the second, which must give
        // 0x65 again.
        std::vector<uint8_t> joined = {static_cast<uint8_t>((payloads[1].bytes[0] & 0xE0) |
                                                            (payloads[1].bytes[1] & 0x1F))};
        // Payload 0 is the small unit sent whole, so the fragments begin at 1. Bit 0x80 may stand
        // only on the first of them and 0x40 only on the last.
        for (std::size_t i = 1; i < payloads.size(); ++i) {
            const auto &p = payloads[i].bytes;
            QVERIFY(p.size() <= kMaxRtpPayload);
            QCOMPARE(p[0] & 0x1F, 28);
            QCOMPARE(bool(p[1] & 0x80), i == 1);
            QCOMPARE(bool(p[1] & 0x40), i + 1 == payloads.size());
            QCOMPARE(payloads[i].last, i + 1 == payloads.size());
            joined.insert(joined.end(), p.begin() + 2, p.end());
        }
        // This payload ends a unit but not the picture, and the marker belongs to the picture.
        QVERIFY(!payloads[0].last);
        QCOMPARE(joined, slice);
    }

    void rtpHeaderRoundTrip()
    {
        RtpHeader h;
        h.marker = true;
        // Sequence and timestamp sit at or near their top values, so a lost high byte would show.
        h.sequence = 0xFFFF;
        h.timestamp = 0xFFFFFFF0u;
        h.ssrc = 0x12345678;
        uint8_t bytes[kRtpHeaderSize + 1] = {};
        writeRtpHeader(h, bytes);
        RtpHeader back;
        std::size_t offset = 0;
        QVERIFY(readRtpHeader(bytes, sizeof bytes, back, offset));
        QCOMPARE(offset, kRtpHeaderSize);
        QCOMPARE(back.marker, true);
        // The test does not set payloadType, so 96 has to come from the code under test.
        QCOMPARE(back.payloadType, uint8_t(96));
        QCOMPARE(back.sequence, h.sequence);
        QCOMPARE(back.timestamp, h.timestamp);
        QCOMPARE(back.ssrc, h.ssrc);
        // One byte short of the fixed 12-byte header.
        QVERIFY(!readRtpHeader(bytes, 11, back, offset));
        // The low four bits count the CSRC entries of four bytes each. Fifteen would make the
        // header 12 + 60 = 72 bytes, but the buffer has 13.
        bytes[0] = 0x8F; // fifteen CSRCs that are not there
        QVERIFY(!readRtpHeader(bytes, sizeof bytes, back, offset));
    }

    void fmtpFromHeader()
    {
        // The three bytes after 0x67 become the profile-level-id 42C01E. Each parameter set is
        // encoded in Base64 without its start code: 67 42 C0 1E AB gives Z0LAHqs=.
        const uint8_t header[] = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xAB,
                                  0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};
        QCOMPARE(QString::fromStdString(h264Fmtp(header, sizeof header)),
                 QString("packetization-mode=1;profile-level-id=42C01E;"
                         "sprop-parameter-sets=Z0LAHqs=,aM48gA=="));
        // A null pointer with size 0 is allowed, for a stream whose header is not known; the line
        // then names only the packetization mode.
        QCOMPARE(QString::fromStdString(h264Fmtp(nullptr, 0)), QString("packetization-mode=1"));
        const auto sr = buildSenderReport(1, 2, 3, 4, 5);
        // A sender report without report blocks is 8 bytes of header and 20 of sender information.
        // Its packet type, in the second byte, is 200.
        QCOMPARE(int(sr.size()), 28);
        QCOMPARE(int(sr[1]), 200);
    }
};

TV_TEST_MAIN(TestRtspPacket)
#include "tst_rtsppacket.moc"
