// zeldump: see, check, export and draw what a classic .zel file holds.
// Exit codes: 0 success, 1 the file had errors, 2 wrong usage.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "Drawing.h"
#include "Summary.h"
#include "Views.h"

#ifndef ZELDUMP_VERSION
// Stands in when the build does not define a version.
#define ZELDUMP_VERSION "0"
#endif

namespace {

// kFileErrors also covers output that cannot be written, as writeText reports that through
// fileError.
constexpr int kOk = 0, kFileErrors = 1, kUsage = 2;

// Returns the exit code so that main can report and leave in one statement.
int usageError(const std::string& text) {
    std::cerr << "zeldump: " << text << "\nRun 'zeldump --help' for the options.\n";
    return kUsage;
}

int fileError(const std::string& path, const std::string& text) {
    std::cerr << "zeldump: " << path << ": " << text << '\n';
    return kFileErrors;
}

// Writes to the chosen file, or to standard output.
class Output {
public:
    // An empty path means standard output. On Windows that stream is switched to binary, because
    // text mode would turn each newline byte into two and damage binary formats such as npy.
    explicit Output(const std::string& path, bool binary) : path_(path) {
        if (path.empty()) {
#if defined(_WIN32)
            if (binary) _setmode(_fileno(stdout), _O_BINARY);
#endif
            return;
        }
        // A failed open throws nothing; the caller has to ask ok() before using stream().
        file_.open(path, binary ? std::ios::out | std::ios::binary : std::ios::out);
    }
    bool ok() const { return path_.empty() || file_.is_open(); }
    std::ostream& stream() { return path_.empty() ? std::cout : file_; }
    // Needed for more than tidiness: output is buffered, so a full disk may show only when it is
    // flushed. The destructor would close the file too, but without reporting that. An earlier
    // failed write also leaves its mark in the stream state and is returned here.
    bool close() {
        if (path_.empty()) return static_cast<bool>(std::cout.flush());
        file_.close();
        return !file_.fail();
    }

private:
    std::string path_;
    std::ofstream file_;
};

// Takes the finished text, so the target is opened, and an existing file emptied, only once
// everything has been rendered. Binary mode writes the bytes as they are, newlines included.
int writeText(const std::string& path, const std::string& text, const std::string& what) {
    Output out(path, true);
    if (!out.ok()) return fileError(path, "cannot write " + what);
    out.stream() << text;
    if (!out.close()) return fileError(path, "cannot write " + what);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"zeldump: shows, checks, exports and draws what a classic .zel file holds.\n"
                 "Without options it prints a summary of FILE.",
                 "zeldump"};
    std::vector<std::string> files;
    // Optional, because 0 is a valid item number and must differ from the option not being given.
    std::optional<int64_t> item;
    std::optional<int64_t> offset;
    bool asInt = false, asDouble = false, geometry = false, metadata = false, nodeSets = false, recovery = false,
         geoStiff = false, json = false, check = false;
    std::string format = "text", output, vtk, svg;

    app.add_option("FILE", files, "the .zel file (several with --check)")->required();
    // Refusing negative numbers here keeps the later cast to uint64_t from wrapping round to a
    // huge item number.
    app.add_option("--item", item, "print data item N (0 to 46) whole")->check(CLI::NonNegativeNumber);
    app.add_flag("--int", asInt, "read the item as integers (the default for items 19, 21 and 22)");
    app.add_flag("--double", asDouble, "read the item as doubles (the default for the other items)");
    app.add_option("--offset", offset, "read the double matrix at byte position P instead of the item's slot");
    app.add_flag("--geometry", geometry, "print the FE geometry (beam models: the independent nodes)");
    app.add_flag("--metadata", metadata, "print the metadata: model type and title");
    app.add_flag("--node-sets", nodeSets, "print the node sets: names, sizes and node numbers");
    app.add_flag("--recovery", recovery, "print the displacement recovery data");
    app.add_flag("--geostiff", geoStiff, "print the geometric stiffening entries (indexA, indexB, value, indexC)");
    app.add_option("--format", format, "output format of a printed part")
        ->check(CLI::IsMember({"text", "csv", "json", "mtx", "npy"}));
    app.add_option("-o,--output", output, "write the printed part to FILE instead of standard output");
    app.add_flag("--json", json, "print the summary as JSON");
    app.add_flag("--check", check, "read every part of each FILE and report every failure");
    app.add_option("--vtk", vtk, "write the FE nodes and the CAD mesh as a VTK file (.vtu)");
    app.add_option("--svg", svg, "write an isometric picture of the model (.svg)");
    app.set_version_flag("--version", std::string("zeldump ") + ZELDUMP_VERSION);

    // The help and version exceptions derive from ParseError, so their handlers must come first.
    // For them exit prints the text and returns 0; for real errors it prints the message, but its
    // own code is dropped in favour of the 2 promised above.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsage;
    }

    // Each flag adds 0 or 1: --item 3 --json makes 2 and is refused, while 0 stands for the plain
    // summary. The code below relies on at most one mode being set.
    const int modes = (item ? 1 : 0) + geometry + metadata + nodeSets + recovery + geoStiff + json + check +
                      !vtk.empty() + !svg.empty();
    if (modes > 1) return usageError("choose one of --item, --geometry, --metadata, --node-sets, --recovery, "
                                     "--geostiff, --json, --check, --vtk and --svg");
    if ((asInt || asDouble || offset) && !item) return usageError("--int, --double and --offset go with --item");
    if (asInt && asDouble) return usageError("--int and --double exclude each other");
    if (offset && asInt) return usageError("--offset reads double matrices only");
    const bool printsPart = item || geometry || metadata || nodeSets || recovery || geoStiff;
    // The default and an explicit --format text look the same here, so the latter is accepted in
    // every mode.
    if (format != "text" && !printsPart) return usageError("--format goes with a printed part (--item, --geometry, ...)");
    // --vtk and --svg carry their own target path, and --check reports on standard output.
    if (!output.empty() && (check || !vtk.empty() || !svg.empty()))
        return usageError("-o goes with a printed part, the summary or --json");
    if (files.size() > 1 && !check) return usageError("one FILE at a time (several only with --check)");
    // Every name is checked before the first file is read, so one wrong name stops a --check run
    // before it prints anything.
    for (const std::string& path : files)
        if (!hasZelExtension(path)) return usageError(path + ": the reader opens only files whose name ends in .zel");

    if (check) {
        // A failing file does not end the run, and a later good one does not reset the status: the
        // code is 1 if at least one file had failures.
        int status = kOk;
        for (const std::string& path : files) {
            const Summary summary = summarise(path);
            printCheck(std::cout, summary);
            if (summary.failures() > 0) status = kFileErrors;
        }
        return status;
    }

    const std::string& path = files.front();
    if (!printsPart && vtk.empty() && svg.empty()) {
        const Summary summary = summarise(path);
        std::ostringstream text;
        if (json) text << summaryJson(summary).dump(2) << '\n';
        else printSummary(text, summary);
        // The summary is written even when parts of the file failed; the failures then show in the
        // exit code.
        const int written = writeText(output, text.str(), "the summary");
        if (written != kOk) return written;
        return summary.failures() > 0 ? kFileErrors : kOk;
    }

    ZelFile file(path);
    if (!file.isOpen()) return fileError(path, file.opening().text());

    if (!vtk.empty() || !svg.empty()) {
        // Problems in the mesh do not stop the drawing. They are listed on standard error, the
        // output is still written, and the exit code becomes 1.
        const Mesh mesh = gatherMesh(file);
        for (const std::string& problem : mesh.problems) std::cerr << "zeldump: " << path << ": " << problem << '\n';
        std::ostringstream text;
        std::string why;
        if (!vtk.empty()) {
            // Nothing has reached the target yet, as the text is collected in memory, so a refusal
            // here leaves an existing file as it was.
            if (!writeVtu(text, mesh, why)) return fileError(path, why);
        } else {
            writeSvg(text, mesh);
        }
        // Exactly one of the two paths is set at this point, so testing vtk is enough to choose
        // the target and its name.
        const int written = writeText(vtk.empty() ? svg : vtk, text.str(), vtk.empty() ? "the picture" : "the VTK file");
        if (written != kOk) return written;
        return mesh.problems.empty() ? kOk : kFileErrors;
    }

    View view;
    if (item) {
        // A flag beats the item's default: --item 19 --double reads doubles, and only without
        // either flag does isIntegerItem decide.
        const bool integer = asInt || (!asDouble && isIntegerItem(static_cast<int>(*item)));
        // No --offset and --offset 0 both arrive as 0, so 0 cannot be used to ask for byte
        // position 0.
        view = itemView(file, static_cast<uint64_t>(*item), integer, offset.value_or(0));
    } else if (geometry) {
        view = geometryView(file);
    } else if (metadata) {
        view = metaDataView(file);
    } else if (nodeSets) {
        view = nodeSetView(file);
    } else if (recovery) {
        view = recoveryView(file);
    } else {
        // Only --geostiff is left here, since printsPart holds and the other parts were tested
        // above.
        view = geoStiffView(file);
    }
    if (!view.ok) return fileError(path, view.why);

    // The keys must match the names that --format accepts: at() throws for a name found only in
    // that list.
    static const std::map<std::string, Format> formats = {
        {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}, {"mtx", Format::Mtx}, {"npy", Format::Npy}};
    const Format chosen = formats.at(format);
    std::ostringstream text;
    std::string why;
    // The part has been read by now, so a refusal is put down to the chosen format and ends with
    // the usage code 2 instead of 1.
    if (!writeDocument(text, view.document, chosen, why)) return usageError(why);
    return writeText(output, text.str(), view.document.title);
}
