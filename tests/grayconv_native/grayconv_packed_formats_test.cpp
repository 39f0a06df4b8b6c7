// The formats' descriptions that `formats` and `info` print, derived from the
// plug-in's catalogue: the words each format had when they were a table of their
// own, so that a catalogue entry that changes a format's fields changes its text.
#include "pictures/packed_formats.h"

#include "pictures/image.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace grayconv;

TEST(GrayconvPackedFormats, EveryCatalogueFormatIsDescribedByItsFields) {
    const std::map<std::string, std::string> expected = {
        {"G1", "gray, 1 bit: black and white"}, {"G2", "gray, 2 bits: 4 shades"},
        {"G4", "gray, 4 bits: 16 shades"},      {"G8", "gray, 8 bits"},
        {"G16", "gray, 16 bits"},               {"AG1", "gray and alpha, 1 bit each"},
        {"AG2", "gray and alpha, 2 bits each"}, {"AG4", "gray and alpha, 4 bits each"},
        {"AG8", "gray and alpha, 8 bits each"}, {"A1", "alpha, 1 bit: a cut-out mask"},
        {"A2", "alpha, 2 bits"},                {"A4", "alpha, 4 bits"},
        {"A8", "alpha, 8 bits"},
    };
    for (const PackedFormat &format : grayscale::codec::kCatalogue) {
        const auto text = expected.find(format.name);
        ASSERT_NE(text, expected.end()) << format.name << " has no expected description";
        EXPECT_EQ(DescribeFormat(format.fourCC), text->second) << format.name;
        EXPECT_EQ(FindPackedFormat(FourCCFromText(format.name)), &format) << format.name;
    }
    EXPECT_EQ(DescribeFormat(FourCCFromText("DXT1")), "");
}
