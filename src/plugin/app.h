// The application object.
#pragma once

namespace grayscale {

// Holds the plug-in's own module handle (null natively, where the plug-in is
// linked into its host); one global instance, beside the exports.
class CGrayscaleApp {
public:
    CGrayscaleApp();
    ~CGrayscaleApp();
    void *ModuleHandle() const { return module_; }

private:
    void *module_;
};

} // namespace grayscale
