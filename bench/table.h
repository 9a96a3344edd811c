#pragma once
// One row of the table that closes `./dev bench`: a figure, our value, the
// reference measured in the same run, their ratio, the goal and whether it is
// met. Rows are appended to the file that ZEL_BENCH_TABLE names (nowhere when it
// is unset); a benchmark's body may run more than once, so the last row of a
// figure is the one the table shows.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zel::bench {

struct Goal {
    enum class Kind { None, RatioAtMost, RatioAtLeast, ValueAtLeast };
    Kind kind = Kind::None;
    double bound = 0;
    const char* text = "-";  // as the table shows it
};

inline constexpr Goal noGoal{};
inline constexpr Goal ratioAtMost(double bound, const char* text) { return {Goal::Kind::RatioAtMost, bound, text}; }
inline constexpr Goal ratioAtLeast(double bound, const char* text) { return {Goal::Kind::RatioAtLeast, bound, text}; }
inline constexpr Goal valueAtLeast(double bound, const char* text) { return {Goal::Kind::ValueAtLeast, bound, text}; }

struct Value {
    double amount;
    const char* unit;  // "ns", "%", "instructions", ...
};

inline std::string formatValue(const Value& v)
{
    char text[64];
    if (v.amount >= 100 || v.amount == static_cast<double>(static_cast<long long>(v.amount)))
        std::snprintf(text, sizeof text, "%.0f %s", v.amount, v.unit);
    else
        std::snprintf(text, sizeof text, "%.2f %s", v.amount, v.unit);
    return text;
}

// A row whose reference is another measurement.
inline void tableRow(const char* figure, Value ours, Value reference, Goal goal)
{
    const char* path = std::getenv("ZEL_BENCH_TABLE");
    if (path == nullptr || *path == '\0')
        return;
    const double ratio = reference.amount != 0 ? ours.amount / reference.amount : 0;
    const char* met = "-";
    switch (goal.kind) {
    case Goal::Kind::None: break;
    case Goal::Kind::RatioAtMost: met = ratio <= goal.bound ? "met" : "NOT met"; break;
    case Goal::Kind::RatioAtLeast: met = ratio >= goal.bound ? "met" : "NOT met"; break;
    case Goal::Kind::ValueAtLeast: met = ours.amount >= goal.bound ? "met" : "NOT met"; break;
    }
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\t%s\t%s\t%.3gx\t%s\t%s\n", figure, formatValue(ours).c_str(),
                     formatValue(reference).c_str(), ratio, goal.text, met);
        std::fclose(out);
    }
}

// A row of a figure that has no reference to be measured against.
inline void tableRowValue(const char* figure, const char* ours)
{
    const char* path = std::getenv("ZEL_BENCH_TABLE");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\t%s\t-\t-\t-\t-\n", figure, ours);
        std::fclose(out);
    }
}

// A row that could not be measured in this run, and why.
inline void tableRowNotMeasured(const char* figure, const char* why, const char* goal)
{
    const char* path = std::getenv("ZEL_BENCH_TABLE");
    if (path == nullptr || *path == '\0')
        return;
    if (std::FILE* out = std::fopen(path, "a")) {
        std::fprintf(out, "%s\tnot measured: %s\t-\t-\t%s\t-\n", figure, why, goal);
        std::fclose(out);
    }
}

} // namespace zel::bench
