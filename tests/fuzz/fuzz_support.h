#pragma once

// Shared by the fuzz targets: how a broken invariant is reported, and small helpers that never recurse, so
// that a harness never runs out of stack on an input before the code under test does.

#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

// A broken invariant: the condition and where, then abort(), which libFuzzer records as a crash and saves the
// input for.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", #condition, __FILE__, __LINE__);                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// How deeply arrays and objects nest in value; a scalar has depth 0.
inline int json_depth(const nlohmann::ordered_json &value)
{
    int deepest = 0;
    std::vector<std::pair<const nlohmann::ordered_json *, int>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (!current->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth + 1);
        for (const auto &child : *current) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

// The harnesses copy, compare and dump values themselves (recursively, as nlohmann does) only up to this
// depth; deeper values still go to the code under test, uncopied.
inline constexpr int HARNESS_MAX_DEPTH = 200;

inline bool is_ascii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace fuzz
