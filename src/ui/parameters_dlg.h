// The parameters page's logic: which format button is checked and what the
// three weight boxes hold, exchanged with a CompressParams record. The
// controls themselves sit behind PageControls, so the logic runs natively
// against a fake set of controls and on Win32 against the real page.
#pragma once

#include <grayscale/plugin_api.h>

#include <cstdint>
#include <string>

namespace grayscale::ui {

enum class Weight { Red, Green, Blue };
enum class WeightProblem { NotANumber, OutOfRange };

// What the user is told when a weight box cannot be read, e.g.
// "The red weight must lie between 0 and 1."
std::string WeightProblemMessage(Weight weight, WeightProblem problem);

class PageControls {
public:
    virtual ~PageControls() = default;
    // Finds the three weight boxes; run once, by the first exchange.
    virtual void BindEditBoxes() = 0;
    // Index of the checked format button, -1 when none is.
    virtual int CheckedFormat() = 0;
    // Checks the button at index and unchecks the others; -1 unchecks all.
    virtual void CheckFormat(int index) = 0;
    virtual std::string WeightText(Weight weight) = 0;
    virtual void SetWeightText(Weight weight, const std::string &text) = 0;
    // Tells the user what is wrong, then gives that box the focus and selects its text.
    virtual void ReportInvalidWeight(Weight weight, WeightProblem problem) = 0;
};

class CGrayscaleCompressParametersDlg {
public:
    explicit CGrayscaleCompressParametersDlg(PageControls &controls) : controls_(controls) {}

    // Both ignore a record whose dwSize is not 20.
    void LoadFromParams(const CompressParams &params);
    // Writes the record even when reading stops at a bad box: the format read,
    // the weights read so far, and the members' earlier values for the rest.
    void StoreToParams(CompressParams &params);
    // Resets the three weights shown to the defaults; keeps the checked format.
    void OnDefaults();

    // true: read the controls into the members, stopping at the first bad
    // weight (false). false: show the members in the controls.
    bool UpdateData(bool saveAndValidate);

private:
    bool DoDataExchange(bool saveAndValidate);
    void ExchangeFormat(bool saveAndValidate);
    bool ExchangeWeight(bool saveAndValidate, Weight weight, float &member);

    PageControls &controls_;
    bool editBoxesBound_ = false;
    // The exchanged state keeps the names and order of the dialog class this page
    // stands for (m_, then n for an integer and f for a float), so that it reads
    // against that class's description; the members above are the page's own.
    int32_t m_nFormat = -1;
    float m_fBlue = 0.0f;
    float m_fGreen = 0.0f;
    float m_fRed = 0.0f;
};

} // namespace grayscale::ui
