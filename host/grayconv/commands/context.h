// The run's context and what every command shares of it: the plug-in, loaded
// on first use, copies of its record, its formats, and the lines said to the user.
#pragma once

#include "commands/option_check.h"
#include "services/codec.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace grayconv {

class Context {
public:
    explicit Context(std::function<std::unique_ptr<Codec>()> open) : open_(std::move(open)) {}
    Codec &Plugin(); // loaded on first use
    bool quiet = false;

private:
    std::function<std::unique_ptr<Codec>()> open_;
    std::unique_ptr<Codec> codec_;
};

// An interrupt (Ctrl-C, a termination request) seen at a safe point of the run.
class Interrupt : public std::exception {
public:
    const char *what() const noexcept override { return "interrupted"; }
};
// Throws Interrupt once Interrupted() answers: called between the steps of a
// conversion, so that an interrupted run stops before its next long one.
void StopIfInterrupted();
// A message's text with its control characters (a CR in a listed name, an
// escape) spelt out, so that no name can rewrite the terminal's line.
std::string Printable(const std::string &text);

// "reading ..." / "writing ..." lines; nothing with --quiet.
void Say(const Context &context, const std::string &line);
// One line per failing file, naming it and the reason; none once the run is
// interrupted (what failed then, the interrupt cut short).
void ReportFailure(const std::string &file, const std::string &reason);

// A copy of a parameter record, so that option text never changes the
// persisted one. Record() is null when the plug-in hands out none.
class ParamsCopy {
public:
    explicit ParamsCopy(Codec &codec) : ParamsCopy(codec.CurrentParams()) {}
    explicit ParamsCopy(const CompressParams *from);
    CompressParams *Record() { return hasRecord_ ? &params_ : nullptr; }

private:
    CompressParams params_{};
    bool hasRecord_ = false;
};

// The formats the plug-in registered, and those it encodes into (each tried on
// a one-pixel texture and a copy of its record).
FormatList ListFormats(Codec &codec);
// Applies checked option text to the record: the plug-in reads it while encoding an empty texture.
void ApplyToRecord(Codec &codec, CompressParams *record, const std::string &text);

// A number as the plug-in's answers are shown ("%.6g" unless told).
std::string Number(double v, const char *format = "%.6g");

} // namespace grayconv
