#pragma once
// Helpers shared by the fuzz targets. A stream "as it arrives" is encoded as blocks: one length
// byte, then that many bytes (the last block is cut short by the end of the input), so the
// fuzzer varies where a reply is split as well as its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <vector>

namespace dalicfg::fuzz {

struct Block {
    const std::uint8_t* data;
    std::size_t len;
    std::uint8_t header;
};

inline std::vector<Block> splitBlocks(const std::uint8_t* data, std::size_t size,
                                      std::uint8_t lengthMask = 0xFF)
{
    std::vector<Block> out;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t h = data[at++];
        std::size_t len = h & lengthMask;
        if (len > size - at)
            len = size - at;
        out.push_back({data + at, len, h});
        at += len;
    }
    return out;
}

// A broken rule is a crash, so the fuzzer keeps the input that shows it.
#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);  \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

}  // namespace dalicfg::fuzz
