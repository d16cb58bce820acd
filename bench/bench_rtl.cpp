// Hot run-time primitives: comma text (preference and symbol lists), FormatDateTime (every log
// line), Currency from text (imported amounts) and FormatFloat (report and status values), each
// beside a plain version of the same work written with the standard library.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "BenchRatio.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StringList.h"

namespace {

using qv::bench::RequireSame;

// A figure whose work is one call giving a text, beside a plain call that must give the same text.
template <class Ours, class Plain>
void AddTextFigure(const std::string& what, Ours ours, const std::string& how, Plain plain) {
    qv::bench::AddFigure(what, [ours](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(ours());
    }).Against(how, [ours, plain](benchmark::State& state) {
        RequireSame(state, ours(), plain());
        for (auto _ : state) benchmark::DoNotOptimize(plain());
    });
}

constexpr std::string_view kCommaText = "IBM,MSFT,\"BRK B\",AAPL,\"say \"\"hi\"\"\",GOOG,,T,VZ,\"a,b\",XOM,CVX";

// ---- comma text

// Items split at commas; an item that starts with a quote runs to the closing one, doubled quotes
// standing for one.
void PlainSplit(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    std::size_t p = 0;
    const std::size_t n = text.size();
    for (;;) {
        std::string item;
        if (p < n && text[p] == '"') {
            for (++p; p < n; ++p) {
                if (text[p] != '"') {
                    item += text[p];
                } else if (p + 1 < n && text[p + 1] == '"') {
                    item += '"';
                    ++p;
                } else {
                    break;
                }
            }
            p = text.find(',', p);
            if (p == std::string_view::npos) p = n;
        } else {
            std::size_t e = text.find(',', p);
            if (e == std::string_view::npos) e = n;
            item.assign(text.substr(p, e - p));
            p = e;
        }
        out.push_back(std::move(item));
        if (p >= n) return;
        ++p;
    }
}

// Items joined with commas; one holding a comma, quote or blank is quoted, its quotes doubled.
std::string PlainJoin(const std::vector<std::string>& items) {
    std::string r;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) r += ',';
        const std::string& s = items[i];
        bool quote = false;
        for (char c : s) quote = quote || c == ',' || c == '"' || static_cast<unsigned char>(c) <= ' ';
        if (!quote) {
            r += s;
            continue;
        }
        r += '"';
        for (char c : s) {
            if (c == '"') r += '"';
            r += c;
        }
        r += '"';
    }
    return r;
}

std::string Joined(const qv::StringList& list) {
    std::string r;
    for (int i = 0; i < list.Count(); ++i) r += list.Strings(i) + '|';
    return r;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string r;
    for (const auto& s : items) r += s + '|';
    return r;
}

void CommaTextParse(benchmark::State& state) {
    qv::StringList list;
    for (auto _ : state) {
        list.SetCommaText(kCommaText);
        benchmark::DoNotOptimize(list.Count());
    }
}

void CommaTextParsePlain(benchmark::State& state) {
    qv::StringList list;
    list.SetCommaText(kCommaText);
    std::vector<std::string> items;
    PlainSplit(kCommaText, items);
    RequireSame(state, Joined(list), Joined(items));
    for (auto _ : state) {
        PlainSplit(kCommaText, items);
        benchmark::DoNotOptimize(items.size());
    }
}

// ---- log stamp

const qv::TDateTime kStamp = qv::EncodeDateTime(2024, 2, 3, 19, 50, 7, 45);

// The date and time of day from the day count and its fraction, then the fields printed.
std::string PlainLogStamp(qv::TDateTime dt) {
    using namespace std::chrono;
    const double days = std::floor(dt);
    auto ms = static_cast<std::int64_t>(std::llround((dt - days) * 86400000.0));
    auto day = static_cast<int>(days) - static_cast<int>(qv::kUnixDateDelta);
    if (ms == 86400000) {  // rounded up to the next midnight
        ms = 0;
        ++day;
    }
    const year_month_day ymd{sys_days{std::chrono::days{day}}};
    const int h = static_cast<int>(ms / 3600000);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02d:%02d:%02d.%03d %s", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()), h % 12 == 0 ? 12 : h % 12,
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                  h < 12 ? "AM" : "PM");
    return buf;
}

// ---- Currency from text

constexpr const char* kAmount = "-1234567.12345";

// Whole units through strtoll, then four decimals and the rest rounded half to even.
bool PlainCurrency(const char* text, std::int64_t& raw) {
    char* end = nullptr;
    errno = 0;
    const long long units = std::strtoll(text, &end, 10);
    if (end == text || errno) return false;
    const bool neg = text[0] == '-';
    std::int64_t frac = 0;
    int digits = 0, first_dropped = -1;
    bool rest = false;
    if (*end == '.') {
        for (++end; *end >= '0' && *end <= '9'; ++end) {
            const int d = *end - '0';
            if (digits < 4)
                frac = frac * 10 + d, ++digits;
            else if (first_dropped < 0)
                first_dropped = d;
            else
                rest = rest || d != 0;
        }
    }
    if (*end != '\0') return false;
    for (; digits < 4; ++digits) frac *= 10;
    if (first_dropped > 5 || (first_dropped == 5 && (rest || frac % 2 != 0))) ++frac;
    if (__builtin_mul_overflow(units, std::int64_t{10000}, &raw)) return false;
    return !__builtin_add_overflow(raw, neg ? -frac : frac, &raw);
}

void CurrencyFromText(benchmark::State& state) {
    qv::Currency c;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::Currency::TryFromString(kAmount, c));
        benchmark::DoNotOptimize(c);
    }
}

void CurrencyFromTextPlain(benchmark::State& state) {
    qv::Currency c;
    qv::Currency::TryFromString(kAmount, c);
    std::int64_t raw = 0;
    PlainCurrency(kAmount, raw);
    RequireSame(state, std::to_string(c.Raw()), std::to_string(raw));
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainCurrency(kAmount, raw));
        benchmark::DoNotOptimize(raw);
    }
}

// ---- FormatFloat

constexpr double kValue = 1234567.891;

// Two decimals by snprintf, then a comma before every third digit of the whole part.
std::string PlainGrouped(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    const std::string_view s = buf;
    const std::size_t sign = s[0] == '-' ? 1 : 0;
    const std::size_t point = s.find('.');
    std::string r(s.substr(0, sign));
    for (std::size_t i = sign; i < point; ++i) {
        if (i > sign && (point - i) % 3 == 0) r += ',';
        r += s[i];
    }
    r += s.substr(point);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    using qv::bench::AddFigure;
    AddFigure("comma text parse, 12 items", CommaTextParse)
        .Against("split at commas, quoted items minimal", CommaTextParsePlain);
    qv::StringList list;
    list.SetCommaText(kCommaText);
    std::vector<std::string> items;
    PlainSplit(kCommaText, items);
    AddTextFigure("comma text write, 12 items", [&list] { return list.CommaText(); },
                  "join with commas, quoting as needed", [&items] { return PlainJoin(items); });
    AddTextFigure("FormatDateTime log stamp", [] { return qv::FormatDateTime("mm/dd/yyyy hh:nn:ss.zzz AMPM", kStamp); },
                  "std::chrono date, snprintf of the fields", [] { return PlainLogStamp(kStamp); });
    AddFigure("Currency from text", CurrencyFromText).Against("strtoll and four scaled decimals", CurrencyFromTextPlain);
    AddTextFigure("FormatFloat \"#,##0.00\"", [] { return qv::FormatFloat("#,##0.00", kValue); },
                  "snprintf \"%.2f\" and thousands commas", [] { return PlainGrouped(kValue); });
    return qv::bench::RunFigures(argc, argv);
}
