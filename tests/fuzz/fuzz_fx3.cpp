// Bulk-in transfers of an FX3 camera as the command channel meets them: the
// answer search backwards (a transaction) and forwards (a bare device query)
// reads only whole packets of the transfer, and a found answer is a response
// packet echoing the command's check bytes.

#include "fuzzkit.h"

#include "fx3command.h"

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
}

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
}

TV_FUZZ_TARGET
