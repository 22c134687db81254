#include "ReadOutcome.h"

#include <utility>

#include "text/FileText.h"
#include <zelClassic/zelSink.h>

namespace py = pybind11;

ThreadMessages::ThreadMessages() : sink_(&ThreadMessages::collect, this) {}

ThreadMessages::~ThreadMessages() = default;

void ThreadMessages::collect(int32_t level, const char* text, void* context) {
    // Called from inside the reader, where no exception may pass: a message
    // that cannot be stored is lost rather than the read.
    try {
        std::string line = text ? text : "";
        while (!line.empty() && line.back() == '\n') line.pop_back();
        static_cast<ThreadMessages*>(context)->messages_.push_back({level, std::move(line)});
    } catch (...) {
    }
}

ErrorTypes& errorTypes() {
    static ErrorTypes* types = new ErrorTypes();  // outlives the interpreter's teardown on purpose
    return *types;
}

namespace {

// A message may carry a path or a title in the file's bytes: it becomes a str
// by the front ends' one rule, so that it can always be logged and printed.
py::str unicode(const std::string& text) { return py::str(zelText::unicodeText(text)); }

std::string joined(const std::vector<ReadMessage>& messages, int32_t level) {
    std::string text;
    for (const ReadMessage& message : messages) {
        if (message.level != level) continue;
        if (!text.empty()) text += '\n';
        text += message.text;
    }
    return text;
}

[[noreturn]] void raise(const py::object& type, const std::string& text, const std::string& path) {
    py::object error = type(unicode(text));
    error.attr("path") = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
    PyErr_SetObject(type.ptr(), error.ptr());
    throw py::error_already_set();
}

}  // namespace

void raiseReadError(const std::string& text, const std::string& path) { raise(errorTypes().readError, text, path); }

void finishRead(int64_t code, const std::vector<ReadMessage>& messages, const std::string& what,
                const std::string& path) {
    bool notes = false;
    for (const ReadMessage& message : messages) notes = notes || message.level < ZEL_LEVEL_FAILURE;
    if (notes) {
        py::object logger = py::module_::import("logging").attr("getLogger")("zelclassic");
        for (const ReadMessage& message : messages) {
            if (message.level == ZEL_LEVEL_NOTICE) logger.attr("info")(unicode(message.text));
            else if (message.level < ZEL_LEVEL_NOTICE) logger.attr("debug")(unicode(message.text));
        }
    }
    if (code == 0) return;
    if (code == ZEL_ERROR_NOT_AVAILABLE) {
        // A file too old for the part says so in its note.
        const std::string note = joined(messages, ZEL_LEVEL_NOTICE);
        raise(errorTypes().notAvailable, note.empty() ? what + " is not in the file" : note, path);
    }
    const std::string failure = joined(messages, ZEL_LEVEL_FAILURE);
    raiseReadError(failure.empty() ? "Reading " + what + " failed without a message from the library" : failure, path);
}
