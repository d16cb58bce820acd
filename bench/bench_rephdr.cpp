// Template header records: each header image read into its typed record and written back to bytes,
// beside a plain copy of the same bytes, in one run of each. The images differ (descriptions with and
// without accented characters, classes, colours, a short file's worth), as the templates of one
// installation do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "reports/framework/RepTypes_header.h"

namespace {

constexpr int kDefaultHeaders = 100000;
constexpr std::size_t kDistinct = 1000;  // images cycled through, so the data stays in the caches of both sides
constexpr std::size_t N = qv::TRepTemplateHeaderInfo::Size;

std::vector<std::uint8_t> MakeImages() {
    std::vector<std::uint8_t> images(kDistinct * N);
    for (std::size_t i = 0; i < kDistinct; ++i) {
        qv::TRepTemplateHeaderInfo h;
        h.HeaderID = qv::kRtmHeaderID;
        h.ReportClass = static_cast<std::int32_t>(i % 256);
        h.ChartHeight = static_cast<std::int32_t>(200 + i);
        h.PrimeGroupBGColor = static_cast<qv::TColor>(i * 0x010203);
        h.TopMargin = 0.25f + static_cast<float>(i % 8) / 16;
        h.ReportDesc = (i % 3 == 0 ? "Holdings by Type – Café " : "Holdings by Type ") + std::to_string(i);
        h.ParentStyleRTM = "style" + std::to_string(i % 7) + ".rtm";
        qv::WriteRecordBytes(h, std::span<std::uint8_t, N>(images.data() + i * N, N));
    }
    return images;
}

}  // namespace

int main(int argc, char** argv) try {
    const auto count = qv::bench::CountArg(argc, argv, 1, kDefaultHeaders, 1);
    if (!count) {
        std::fprintf(stderr, "bench_rephdr: the argument is the number of headers (default %d)\n", kDefaultHeaders);
        return 2;
    }
    const int headers = *count;
    const std::vector<std::uint8_t> images = MakeImages();
    std::vector<std::uint8_t> ours(images.size()), plain(images.size());

    qv::TRepTemplateHeaderInfo h;
    const double oursSecs = qv::bench::Seconds([&] {
        for (int n = 0; n < headers; ++n) {
            const std::size_t at = (static_cast<std::size_t>(n) % kDistinct) * N;
            qv::ReadRecordBytes(h, std::span<const std::uint8_t>(images.data() + at, N));
            qv::WriteRecordBytes(h, std::span<std::uint8_t, N>(ours.data() + at, N));
        }
    });
    const double plainSecs = qv::bench::Seconds([&] {
        for (int n = 0; n < headers; ++n) {
            const std::size_t at = (static_cast<std::size_t>(n) % kDistinct) * N;
            std::memcpy(plain.data() + at, images.data() + at, N);
            benchmark::ClobberMemory();
        }
    });
    if (ours != plain) {
        std::fprintf(stderr, "bench_rephdr: the re-encoded images differ from the copied ones\n");
        return 1;
    }
    qv::bench::PrintRateFigure("decode and re-encode " + std::to_string(headers) + " template header images",
                               oursSecs, "memcpy of the same images", plainSecs, headers, "headers");
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rephdr: %s\n", e.what());
    return 1;
}
