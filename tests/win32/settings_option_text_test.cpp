// Option text through the real compression export, under a host locale whose
// decimal separator is the comma.
#include "plugin_fixture.h"

#include <clocale>
#include <cstdlib>
#include <string>

namespace {

// Switches the process to a decimal-comma locale and back to "C" at the end.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        for (const char *name : {"German", "de-DE", "German_Germany.1252"})
            if (std::setlocale(LC_ALL, name) && std::strtod("0,5", nullptr) == 0.5) {
                active_ = true;
                return;
            }
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

class SettingsOptionText : public PluginTest {};

TEST_F(SettingsOptionText, ReadsDecimalPointsWhateverTheHostLocale) {
    const uint32_t codec = Register();
    ASSERT_NE(plugin.CodecCompressTexture, nullptr);
    refhost::Texture &source = host.AddSource(
        refhost::Texture::MakeSource(Channel8, Opaque, 0, 2, 2, 1, 1, 0, refhost::Bgra8Bytes));
    refhost::Texture &destination = host.NewTexture();
    CompressParams params = {20, KX_FOURCC('G', '8', ' ', ' '), 0.0f, 0.0f, 0.0f};
    const std::string text = "+red 0.5 +green 2.5e-1 +blue 1,5";
    CompressOptions options = {&params, text.c_str()};

    DecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "no decimal-comma locale in this prefix";
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0); // the C library now stops at the point
    EXPECT_EQ(host.Compress(plugin, codec, source, destination, &options), ResultOk);
    EXPECT_EQ(params.fWeightingRed, 0.5f);
    EXPECT_EQ(params.fWeightingGreen, 0.25f);
    EXPECT_EQ(params.fWeightingBlue, 1.0f); // the comma ends the number
}

} // namespace
