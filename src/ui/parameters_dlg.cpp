/*
 * Moves the format choice and the three weights between a CompressParams record, the dialog's
 * members and the page's controls. Loading goes from record to members to controls, and storing
 * goes the other way. Both pass through UpdateData, whose argument gives the direction. The
 * members are the meeting point, so a store writes whatever a stopped read has left in them.
 */
#include "ui/parameters_dlg.h"

#include "settings/compress_params.h"
#include "ui/format_index_table.h"
#include "ui/weight_text.h"

namespace grayscale::ui {

std::string WeightProblemMessage(Weight weight, WeightProblem problem) {
    const char *name = weight == Weight::Red ? "red" : weight == Weight::Green ? "green" : "blue";
    std::string subject = std::string("The ") + name + " weight must ";
    return problem == WeightProblem::NotANumber ? subject + "be a number, such as 0.3086."
                                                : subject + "lie between 0 and 1.";
}

void CGrayscaleCompressParametersDlg::LoadFromParams(const CompressParams &params) {
    if (params.dwSize != CompressParamsSize) return;
    // A code without a button selects index 3, so storing after such a load replaces that code
    // with G8.
    m_nFormat = FormatIndexTable::IndexOf(params.dwFourCC);
    m_fRed = params.fWeightingRed;
    m_fGreen = params.fWeightingGreen;
    m_fBlue = params.fWeightingBlue;
    UpdateData(false);
}

void CGrayscaleCompressParametersDlg::StoreToParams(CompressParams &params) {
    if (params.dwSize != CompressParamsSize) return;
    UpdateData(true);
    uint32_t fourCC = 0;
    // With no button checked, m_nFormat is -1 and the record keeps its format code.
    if (FormatIndexTable::FourCCAt(m_nFormat, fourCC)) params.dwFourCC = fourCC;
    params.fWeightingRed = m_fRed;
    params.fWeightingGreen = m_fGreen;
    params.fWeightingBlue = m_fBlue;
}

void CGrayscaleCompressParametersDlg::OnDefaults() {
    UpdateData(true); // takes the format choice, which the defaults leave alone
    // Must follow the read, which would otherwise replace the defaults with the boxes' text. A
    // read that stopped early does not matter, as all three weights are overwritten.
    m_fRed = DefaultCompressParams.fWeightingRed;
    m_fGreen = DefaultCompressParams.fWeightingGreen;
    m_fBlue = DefaultCompressParams.fWeightingBlue;
    UpdateData(false);
}

bool CGrayscaleCompressParametersDlg::UpdateData(bool saveAndValidate) {
    return DoDataExchange(saveAndValidate);
}

// The order is part of the page's behaviour: a stopped read has always taken
// the format, and stops blue before green before red.
bool CGrayscaleCompressParametersDlg::DoDataExchange(bool saveAndValidate) {
    // Binding waits for the first exchange because the page constructs this object before it is
    // attached to a window.
    if (!editBoxesBound_) {
        controls_.BindEditBoxes();
        editBoxesBound_ = true;
    }
    ExchangeFormat(saveAndValidate);
    // If blue holds 0.2, green 7 and red 0.5, blue is taken, green becomes 7 and is reported, and
    // red keeps its earlier value.
    return ExchangeWeight(saveAndValidate, Weight::Blue, m_fBlue) &&
           ExchangeWeight(saveAndValidate, Weight::Green, m_fGreen) &&
           ExchangeWeight(saveAndValidate, Weight::Red, m_fRed);
}

void CGrayscaleCompressParametersDlg::ExchangeFormat(bool saveAndValidate) {
    if (saveAndValidate)
        m_nFormat = controls_.CheckedFormat();
    else
        controls_.CheckFormat(m_nFormat);
}

// Filling validates nothing. Reading keeps the member on a non-number, but
// stores an out-of-range number before it reports it.
bool CGrayscaleCompressParametersDlg::ExchangeWeight(bool saveAndValidate, Weight weight,
                                                     float &member) {
    if (!saveAndValidate) {
        controls_.SetWeightText(weight, FormatWeight(member));
        return true;
    }
    if (!ParseWeight(controls_.WeightText(weight), member)) {
        controls_.ReportInvalidWeight(weight, WeightProblem::NotANumber);
        return false;
    }
    // Negating the in-range test makes a NaN fail too; 0 and 1 themselves pass.
    if (!(member >= 0.0f && member <= 1.0f)) {
        controls_.ReportInvalidWeight(weight, WeightProblem::OutOfRange);
        return false;
    }
    return true;
}

} // namespace grayscale::ui
