#include "tables/ExposureMenus.h"

#include <charconv>
#include <cstddef>
#include <system_error>

#include "platform/StringConversions.h"

namespace {

// The f-number 12 is stored as 195/16 (12.1875), as the camera bodies report it.
constexpr std::uint32_t kFStop12 = 0x00C30010;
// The exposure label "1.3" stands for 1.296 seconds.
constexpr double kShutter13Seconds = 1.296;

template <std::size_t N, std::size_t M>
std::array<ExposureMenuRow, N> BuildMenu(const std::string_view (&labels)[M], bool fNumber) {
    static_assert(M + 1 == N, "a menu holds its labels and the closing empty row");
    std::array<ExposureMenuRow, N> rows{};
    std::size_t i = 0;
    for (std::string_view label : labels) {
        rows[i].label = label;
        rows[i].value = MakeExposureMenuValue(label, fNumber);
        ++i;
    }
    return rows; // the last row stays empty with value 0
}

std::uint32_t Fraction(std::uint32_t numerator, std::uint32_t denominator) {
    return (numerator << 16) | (denominator & 0xFFFF);
}

} // namespace

double ExposureFractionNumber(std::uint32_t value) {
    const std::uint32_t denominator = value & 0xFFFF;
    if (denominator == 0)
        return kNoExposureNumber;
    return static_cast<double>(value >> 16) / static_cast<double>(denominator);
}

std::uint32_t MakeExposureMenuValue(std::string_view label, bool fNumber) {
    if (label.starts_with('<')) {
        label.remove_prefix(1);
        while (label.starts_with(' '))
            label.remove_prefix(1);
    }
    if (label.empty())
        return 0;
    if (fNumber && label == "12")
        return kFStop12;
    if (!fNumber && label == "1.3")
        return MakeRational(kShutter13Seconds);
    if (label == "1:04")
        return Fraction(64, 1);
    if (label.starts_with("1/")) {
        std::uint32_t denominator = 0;
        std::from_chars(label.data() + 2, label.data() + label.size(), denominator);
        return Fraction(1, denominator);
    }
    std::string_view whole = label;
    if (whole.ends_with(".0"))
        whole.remove_suffix(2);
    if (whole.find('.') == std::string_view::npos) {
        std::uint32_t number = 0;
        std::from_chars(whole.data(), whole.data() + whole.size(), number);
        return Fraction(number, 1);
    }
    double number = 0.0;
    const auto result = std::from_chars(label.data(), label.data() + label.size(), number);
    if (result.ec != std::errc())
        return 0;
    return MakeRational(number);
}

const std::array<ExposureMenuRow, 41> kFStopMenu = BuildMenu<41>(
    {"90",  "82",  "73",  "64",  "58",  "51", "45",  "41",  "36",  "32",  "29",  "25", "22",  "20",
     "18",  "16",  "14",  "12",  "11",  "10", "9",   "8",   "7.1", "6.3", "5.6", "5",  "4.5", "4",
     "3.5", "3.2", "2.8", "2.5", "2.2", "2",  "1.8", "1.6", "1.4", "1.3", "1.1", "1.0"},
    true);

const std::array<ExposureMenuRow, 47> kFStopMenuHalfStops =
    BuildMenu<47>({"90",  "82",  "73",  "64",  "58",  "51",  "45",  "41",  "36",  "32", "29",  "27",
                   "25",  "22",  "20",  "19",  "18",  "16",  "14",  "13",  "12",  "11", "10",  "9.5",
                   "9",   "8",   "7.1", "6.8", "6.3", "5.6", "5",   "4.8", "4.5", "4",  "3.5", "3.2",
                   "2.8", "2.5", "2.2", "2",   "1.8", "1.6", "1.4", "1.3", "1.1", "1.0"},
                  true);

const std::array<ExposureMenuRow, 5> kShutterMenuBasic = BuildMenu<5>({"< 1/8", "1/4", "1/2", "1"}, false);

const std::array<ExposureMenuRow, 56> kShutterMenu = BuildMenu<56>(
    {"1/8000", "1/6700", "1/5000", "1/4000", "1/3300", "1/2500", "1/2000", "1/1660", "1/1250", "1/1000",
     "1/800",  "1/640",  "1/500",  "1/400",  "1/320",  "1/250",  "1/200",  "1/160",  "1/125",  "1/100",
     "1/80",   "1/60",   "1/50",   "1/40",   "1/30",   "1/25",   "1/20",   "1/15",   "1/13",   "1/10",
     "1/8",    "1/6",    "1/5",    "1/4",    "0.3",    "0.4",    "0.5",    "0.6",    "0.8",    "1.0",
     "1.3",    "1.6",    "2.0",    "2.5",    "3.2",    "4.0",    "5.0",    "6.3",    "8.0",    "10",
     "13",     "16",     "20",     "25",     "32"},
    false);

const std::array<ExposureMenuRow, 71> kShutterMenuHalfStops = BuildMenu<71>(
    {"1/8000", "1/6700", "1/5000", "1/4000", "1/3300", "1/2500", "1/2000", "1/1660", "1/1250", "1/1000",
     "1/800",  "1/750",  "1/640",  "1/500",  "1/400",  "1/350",  "1/320",  "1/250",  "1/200",  "1/180",
     "1/160",  "1/125",  "1/100",  "1/90",   "1/80",   "1/60",   "1/50",   "1/45",   "1/40",   "1/30",
     "1/25",   "1/20",   "1/15",   "1/13",   "1/10",   "1/8",    "1/6",    "1/5",    "1/4",    "0.3",
     "0.4",    "0.5",    "0.6",    "0.7",    "0.8",    "1.0",    "1.3",    "1.4",    "1.6",    "2.0",
     "2.5",    "3.0",    "3.2",    "4.0",    "5.0",    "6.0",    "6.3",    "8.0",    "10",     "11",
     "13",     "16",     "20",     "23",     "25",     "32",     "40",     "45",     "51",     "1:04"},
    false);
