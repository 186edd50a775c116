#pragma once

// Fixed values of the camera SDK.

#include <cstdint>

namespace orvikcam {

// "DisableSIMD" and "DisableIPP" act only when they hold this value.
constexpr std::uint32_t kDisableSwitchMagic = 0x5C3A91;
// "LogLevel" holding this value sets verbose together with trace.
constexpr std::uint32_t kLogLevelTraceMagic = 0x7E14D2;

constexpr char kSdkVersion[] = "54.22876.20230702";
// The company part of the settings store's registry path.
constexpr char kCompanyName[] = "OrvikOptical";
// The application part when DllAppName gave none.
constexpr char kDefaultAppName[] = "divu";

// USB camera protocol values the camera firmware shares (obfuscation only;
// never logged).
namespace usbproto {

// The answer byte of a camera that took the session key (request 0x16).
constexpr std::uint8_t kAckByte = 0xC5;
// Request codes of the challenge (OUT) and its answer (IN): drawn from the
// ranges, fixed under the flag word's bit 0x8000.
constexpr std::uint8_t kChallengeFirst = 0xA0;
constexpr std::uint8_t kChallengeLast = 0xA7;
constexpr std::uint8_t kChallengeFixed = 0xA3;
constexpr std::uint8_t kAnswerFirst = 0xB0;
constexpr std::uint8_t kAnswerLast = 0xB7;
constexpr std::uint8_t kAnswerFixed = 0xB5;
constexpr char kMixText[18] = "Vy7RaqOrv1kC4m#2e"; // 17 characters

// Mask of the scrambled requests' value and index words; key 0 gives 0.
constexpr std::uint16_t scrambleMask(std::uint16_t key)
{
    if (key == 0)
        return 0;
    const std::uint32_t x = std::uint32_t(key) * 0x9E37u;
    const std::uint16_t m = std::uint16_t((x ^ (x >> 13) ^ 0x5AC3u) & 0xFFFFu);
    return m ? m : 0x5AC3;
}

// The challenge sent to the camera from 16 random bytes.
inline void deriveChallenge(const std::uint8_t random[16], std::uint8_t challenge[16])
{
    for (int i = 0; i < 16; ++i)
        challenge[i] = std::uint8_t(random[i] ^ std::uint8_t(kMixText[i] + i * 7));
}

// What a genuine camera answers to a challenge.
inline void challengeAnswer(const std::uint8_t challenge[16], std::uint8_t answer[16])
{
    std::uint8_t carry = std::uint8_t(kMixText[16]);
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t c = std::uint8_t(challenge[i] ^ kMixText[(i * 5) % 17]);
        answer[i] = std::uint8_t(((c << 3) | (c >> 5)) + carry);
        carry = std::uint8_t(carry ^ challenge[i]);
    }
}

// The 2630 bridge's check. Its key request (0x16, 4-byte answer) carries a
// random word as index; the camera answers two words mixed from both.
inline void selfAnswer2630(std::uint16_t key, std::uint16_t random, std::uint16_t out[2])
{
    const std::uint32_t x = (std::uint32_t(key) << 16 | random) * 0x2630B1D5u;
    out[0] = std::uint16_t((x >> 16) ^ std::uint8_t(kMixText[3]) ^ random);
    out[1] = std::uint16_t(x ^ std::uint8_t(kMixText[11]) << 8 ^ key);
}

// Challenge request codes the 2630 bridge does not take.
constexpr std::uint8_t kExcluded2630[] = {0xA1, 0xA4, 0xA6};
constexpr std::uint8_t kChallengeFixed2630 = 0xA2;

inline bool excluded2630(std::uint8_t code)
{
    for (std::uint8_t e : kExcluded2630)
        if (e == code)
            return true;
    return false;
}

inline void deriveChallenge2630(const std::uint8_t random[16], std::uint8_t challenge[16])
{
    for (int i = 0; i < 16; ++i)
        challenge[i] = std::uint8_t(random[i] + std::uint8_t(kMixText[16 - i] ^ (i * 13)));
}

inline void challengeAnswer2630(const std::uint8_t challenge[16], std::uint8_t answer[16])
{
    std::uint8_t carry = std::uint8_t(kMixText[0]);
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t c = std::uint8_t(challenge[i] + kMixText[(i * 3 + 1) % 17]);
        answer[i] = std::uint8_t(((c >> 2) | (c << 6)) ^ carry);
        carry = std::uint8_t(carry + challenge[i]);
    }
}

// The word DllVenReq's scramble switch XORs into value and index, derived
// from the camera's USB product id.
constexpr std::uint16_t venReqWord(std::uint16_t productId)
{
    const std::uint32_t x = (std::uint32_t(productId) ^ 0xA55Au) * 0x6F4Du;
    return std::uint16_t((x >> 7) ^ x ^ 0x3C96u);
}

} // namespace usbproto

// Firmware update file scramble (update_file.cpp, ocprobe mkupdate): the
// project's own mixing constants. The makers' file tool uses others, so
// their files do not descramble with these. An integrity check only.
namespace updatefile {

constexpr char kAlphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kMix32 = 0x7F4A7C15u;
constexpr std::uint16_t kMix16 = 0x2B9Du;

// The byte XORed into payload byte j.
constexpr std::uint8_t scrambleByte(std::uint64_t j)
{
    const unsigned k = unsigned(j % 64);
    const std::uint16_t a = std::uint16_t(kAlphabet[k]);
    const std::uint16_t b = std::uint16_t(kAlphabet[64 - k]); // position 64: the terminating 0
    std::uint32_t h = std::uint32_t(j) * kMix32 + std::uint32_t(a) * kMix16 + b;
    h ^= h >> 15;
    h *= kMix32;
    h ^= h >> 13;
    return std::uint8_t(h ^ (h >> 24));
}

} // namespace updatefile

} // namespace orvikcam
