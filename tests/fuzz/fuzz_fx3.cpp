// Bulk-in transfers of an FX3 camera as the command channel and the stream
// meet them: the answer search backwards (a transaction) and forwards (a bare
// device query) reads only whole packets of the transfer, and a found answer
// is a response packet echoing the command's check bytes; the trim and the
// in-place analysis keep at most 1000 image bytes a packet, with marks inside
// the compacted bytes.

#include "fuzzkit.h"

#include "fx3command.h"
#include "fx3stream.h"

#include <cstring>
#include <vector>

void writeSeeds(const QDir &seeds)
{
    const auto write = [&](const QString &name, const std::vector<std::uint8_t> &bytes) {
        TvFuzz::writeSeed(seeds, name, QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())));
    };
    std::vector<std::uint8_t> answer(Fx3::kAnswerBytes, 0x42);
    const auto ours = Fx3::makeResponse(answer.data(), answer.size(), 0xF7, 0x5F);
    const auto other = Fx3::makeResponse(answer.data(), 16, 0x9E, 0x93);
    std::vector<std::uint8_t> two(other.begin(), other.end());
    two.insert(two.end(), ours.begin(), ours.end());
    write("answer", std::vector<std::uint8_t>(ours.begin(), ours.end()));
    write("other-then-ours", two);
    two.resize(two.size() - 7);
    write("short-tail", two);
    std::vector<std::uint8_t> frame(3 * Fx3::kPacketBytes, 0x33);
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t magic = i == 0 ? Fx3::kLeaderMagic : i == 1 ? Fx3::kPayloadMagic : Fx3::kTrailerMagic;
        for (int b = 0; b < 8; ++b)
            frame[std::size_t(i) * Fx3::kPacketBytes + std::size_t(b)] = std::uint8_t(magic >> (8 * b));
        frame[std::size_t(i) * Fx3::kPacketBytes + 18] = 0xB0; // payload length 1200
        frame[std::size_t(i) * Fx3::kPacketBytes + 19] = 0x04;
    }
    frame.insert(frame.end(), ours.begin(), ours.end());
    write("leader-payload-trailer-response", frame);
}

namespace {

void countResponse(void *count, const std::uint8_t *packet)
{
    TV_FUZZ_CHECK(Fx3::isResponse(packet));
    ++*static_cast<int *>(count);
}

} // namespace

void fuzzOne(const uint8_t *data, size_t size)
{
    // Exactly the input's bytes: a read past them is a fault the sanitizer reports.
    std::vector<std::uint8_t> received(data, data + size);
    const std::uint8_t *begin = received.data(), *end = begin + received.size();
    std::vector<std::uint8_t> answer(Fx3::kAnswerBytes, 0);
    for (std::uint8_t high : {std::uint8_t(0xF7), std::uint8_t(0x9E)}) {
        const std::uint8_t low = high == 0xF7 ? 0x5F : 0x93;
        std::int32_t status = -1;
        const int rc = Fx3::parseAnswer(begin, received.size(), high, low, answer.data(), &status);
        TV_FUZZ_CHECK(rc == 0 || rc == 1 || rc == 16384);
        TV_FUZZ_CHECK((rc == 0) == (status == 1016));
        if (rc == 0)
            TV_FUZZ_CHECK(answer[1014] == high && answer[1015] == low);
        const std::uint8_t *packet = Fx3::findAnswerForward(begin, received.size(), high, low);
        if (packet) {
            TV_FUZZ_CHECK(packet >= begin && packet + Fx3::kPacketBytes <= end);
            TV_FUZZ_CHECK((packet - begin) % Fx3::kPacketBytes == 0);
            TV_FUZZ_CHECK(Fx3::isResponse(packet));
            TV_FUZZ_CHECK(rc == 0);
        }
    }

    const std::uint8_t *response = nullptr;
    const std::size_t kept = Fx3::trimTransfer(begin, received.size(), &response);
    TV_FUZZ_CHECK(kept % Fx3::kPacketBytes == 0 && kept <= received.size());
    if (response)
        TV_FUZZ_CHECK(response == begin + kept && Fx3::isResponse(response));
    int responses = 0;
    const Fx3::SlotMarks marks = Fx3::analyseTransfer(received.data(), received.size(), &countResponse, &responses);
    const std::size_t packets = received.size() / Fx3::kPacketBytes;
    TV_FUZZ_CHECK(marks.length <= packets * Fx3::kPacketImageBytes);
    TV_FUZZ_CHECK(marks.frameStart <= marks.length && marks.frameEnd <= marks.length);
    TV_FUZZ_CHECK(std::size_t(responses) <= packets);
}

TV_FUZZ_TARGET
