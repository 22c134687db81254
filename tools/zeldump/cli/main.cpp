// zeldump: see, check, export, convert and draw what a classic .zel file holds.
// Exit codes: 0 success, 1 the file had errors, 2 wrong usage.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include "items/ItemKinds.h"
#include <zelClassic/zelClassicVersion.h>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "reading/Check.h"
#include "conversion/Convert.h"
#include "drawing/Drawing.h"
#include "reading/Header.h"
#include "reading/Modes.h"
#include "output/Output.h"
#include "drawing/Report.h"
#include "reading/Summary.h"
#include "views/Views.h"


namespace {

constexpr int kOk = 0, kFileErrors = 1, kUsage = 2;

// One usage line per way of calling zeldump, in the form help2man reads for
// the manual page's synopsis.
constexpr const char* kUsageLines =
    "Usage: zeldump [OPTIONS] FILE...\n"
    "  or:  zeldump --check [OPTIONS] FILE|FOLDER...\n"
    "  or:  zeldump --item N [OPTIONS] FILE\n"
    "  or:  zeldump --geometry|--metadata|--node-sets|--recovery|--geostiff [OPTIONS] FILE\n"
    "  or:  zeldump --json [-o OUT] FILE\n"
    "  or:  zeldump --convert OUT [--mat-version 5|7.3] FILE\n"
    "  or:  zeldump --vtk OUT.vtu FILE\n"
    "  or:  zeldump --svg OUT.svg FILE\n"
    "  or:  zeldump --report OUT.html [--modes N] [--mass ITEM] [--stiffness ITEM] FILE\n"
    "  or:  zeldump --modes N [--json] [--mass ITEM] [--stiffness ITEM] [-o OUT] FILE\n";

// The help ends as coreutils' does: the exit codes, then examples (which
// help2man makes the manual page's EXAMPLES section).
constexpr const char* kHelpEnd =
    "Exit status:\n"
    "  0  every file read whole and every output was written\n"
    "  1  a file did not open, a part of it failed to read, or an output could not be written\n"
    "  2  wrong usage\n"
    "\n"
    "Examples:\n"
    "  zeldump beam.zel plate.zel                          the summary of each file, one after the other\n"
    "  zeldump --item 3 --format npy -o K.npy beam.zel     item 3 as a NumPy file: numpy.load(\"K.npy\")\n"
    "  zeldump --item 26 --format mtx beam.zel             item 26 as Matrix Market on standard output\n"
    "  zeldump --geometry --format csv -o geo.csv plate.zel  geo.nodes.csv and geo.dofs.csv\n"
    "  zeldump --check --failures -v models/               the files below models/ that fail, with every message\n"
    "  zeldump --convert model.h5 beam.zel                 every part into one HDF5 file (also .mat)\n"
    "  zeldump --convert model.vtkhdf beam.zel             the same HDF5 file, which ParaView opens (5.11: .hdf)\n"
    "  zeldump --svg beam.svg beam.zel                     an isometric picture of the model\n"
    "  zeldump --report beam.html beam.zel                 one HTML page: the model in 3D, its matrices, its modes\n"
    "  zeldump --modes 12 beam.zel                         the 12 lowest natural frequencies (items 3 and 2)";

// Replaces only the usage part of the help with the fixed lines above; the option list and footer
// still come from CLI11's own formatter.
class HelpFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App*, std::string) const override { return kUsageLines; }
};

// Returns the exit code along with printing, so that a caller can report and leave in one return
// statement. The same holds for fileError.
int usageError(const std::string& text) {
    std::cerr << "zeldump: " << text << "\nRun 'zeldump --help' for the options.\n";
    return kUsage;
}

int fileError(const std::string& path, const std::string& text) {
    std::cerr << "zeldump: " << path << ": " << text << '\n';
    return kFileErrors;
}

// Writes a finished text in one go, to standard output when the path is empty. The text sits in
// the buffer at first, so a full disk may show only in close(), which is why its result decides.
int writeText(const std::string& path, const std::string& text) {
    Output out(path);
    if (!out.isOpen()) return fileError(out.name(), out.error());
    out << text;
    if (!out.close()) return fileError(out.name(), out.error());
    return kOk;
}

// An output that is the file being read would destroy it: refused before
// anything is read or written.
std::string overwritesInput(const std::string& input, const std::vector<std::string>& outputs) {
    // Outputs that were not asked for are empty and are skipped. The first output that is the
    // input gives the message; an empty result means that none is.
    for (const std::string& output : outputs)
        if (!output.empty() && sameFile(output, input))
            return output + ": is the input file; choose another output";
    return "";
}

// Writes the chosen tables: text and JSON all into one output, csv, mtx and
// npy one table a file (OUT.NAME.csv ...), each file named on standard output
// when there are several.
int writeExport(const Document& document, const ExportChoice& choice, const std::string& input,
                const std::string& output) {
    std::vector<Table> tables;
    std::string why;
    // A choice that does not suit the document is the caller's mistake, not the file's, and ends
    // with the usage code.
    if (!tablesToWrite(document, choice, tables, why)) return usageError(why);
    // Binary bytes on a terminal help no one and may upset it; -o - asks for
    // them there all the same.
    if (choice.format == Format::Npy && output.empty() && standardOutputIsTerminal())
        return usageError("npy is binary and standard output is a terminal: give -o FILE (or -o - to write there)");
    // The names of the separate files come into being only here, so the check main made on the
    // plain output path cannot have covered them. With -o geo.csv the files are geo.nodes.csv and
    // geo.dofs.csv, and either could be the input. All of them are compared before the first is
    // written.
    if (holdsOneTable(choice.format) && tables.size() > 1 && !isStandardOutput(output)) {
        std::vector<std::string> paths;
        for (const Table& t : tables) paths.push_back(tablePath(output, t.name));
        const std::string refused = overwritesInput(input, paths);
        if (!refused.empty()) return usageError(refused);
    }
    // One output is enough when the format takes several tables or only one table is left after
    // --table.
    if (!holdsOneTable(choice.format) || tables.size() == 1) {
        Output out(output);
        if (!out.isOpen()) return fileError(out.name(), out.error());
        // A matrix read while it is written may fail part-way; the output
        // is then left unfinished and not put in place.
        try {
            writeDocument(out, document, tables, choice);
        } catch (const std::runtime_error& error) {
            return fileError(input, error.what());
        }
        if (!out.close()) return fileError(out.name(), out.error());
        return kOk;
    }
    // From here on there are several tables and a format that holds one each. Standard output
    // cannot be split among them, so the message names the tables to choose from.
    if (isStandardOutput(output)) {
        return usageError("the " + document.title + " is " + std::to_string(tables.size()) + " tables (" +
                          tableNames(tables) +
                          "), and this format holds one a file: choose one with --table, or give -o FILE for one file "
                          "per table");
    }
    std::vector<std::string> written;
    for (const Table& t : tables) {
        const std::string path = tablePath(output, t.name);
        Output out(path);
        if (!out.isOpen()) return fileError(path, out.error());
        writeDocument(out, document, {t}, choice);
        if (!out.close()) return fileError(path, out.error());
        std::string columns;
        // A table without column names skips the loop, and its line in the listing then ends after
        // the size.
        for (int64_t c = 0; c < t.cols && !t.columns.empty(); ++c) columns += (c ? ", " : "") + t.columnName(c);
        // A line reads like geo.nodes.csv, two spaces, then nodes, 8 x 4 (id, x, y, z).
        written.push_back(path + "  " + t.name + ", " + std::to_string(t.rows) + " x " + std::to_string(t.cols) +
                          (columns.empty() ? "" : " (" + columns + ")"));
    }
    // The listing is printed only after every file was closed without error; a failure returns
    // earlier, and the files already written are then not listed.
    std::string listing;
    for (const std::string& line : written) listing += line + '\n';
    return writeText("", listing);
}

// Each failed part on standard error too, so that it shows when the report
// goes to a file or a pipe.
void reportFailures(const Summary& summary) {
    for (const NamedPart& named : namedParts(summary))
        if (named.part->state == PartState::Failed)
            std::cerr << "zeldump: " << summary.path << ": " << named.name << ": " << named.part->message << '\n';
}

// The summaries of the files one after the other, a blank line between
// them, as h5dump shows several files. A file that does not open gets its
// error and no summary (its directory holds no stamp or version to show),
// and the next file follows. The output is opened with the first summary,
// so that no file is made when none opens.
int printSummaries(const std::vector<std::string>& paths, const std::string& output) {
    // Stays empty until a first file opens. It therefore also tells whether a summary came before,
    // which decides on the blank line.
    std::optional<Output> out;
    int result = kOk;
    for (const std::string& path : paths) {
        std::string why;
        // The extension is looked at only when the file can be read, so a missing file is reported
        // as missing whatever its name. An empty why afterwards means that the file may be
        // summarised.
        if (readableFile(path, why) && !hasZelExtension(path)) why = notZelText;
        Summary summary;
        if (why.empty()) {
            summary = summarise(path);
            if (!summary.opened) why = summary.openMessage;
        }
        if (!why.empty()) {
            // The loop goes on, but the result stays at the error code: no later file sets it back
            // to kOk.
            result = fileError(path, why);
            continue;
        }
        // The text is put together apart from the output, so that the test for the blank line
        // still sees whether out was open before this file.
        std::ostringstream text;
        if (out) text << '\n';
        printSummary(text, summary);
        if (!out) {
            out.emplace(output);
            if (!out->isOpen()) return fileError(out->name(), out->error());
        }
        *out << text.str();
        // Without this flush the summary would wait in the buffer while the failures below go
        // straight to standard error, and on a terminal the messages would appear ahead of the
        // summary they belong to.
        out->flush();
        reportFailures(summary);
        if (summary.failures() > 0) result = kFileErrors;
    }
    // When no file opened, there is no output to close and the result already holds the error.
    if (out && !out->close()) return fileError(out->name(), out->error());
    return result;
}

}  // namespace

// Works in stages whose order matters: parse, refuse options that do not go together, run --check,
// refuse outputs that are the input, print summaries, and then serve the modes that take a single
// file. Each mode returns by itself, so the code further down can rely on the earlier modes being
// ruled out.
int main(int argc, char** argv) {
#if !defined(_WIN32)
    // A write beyond the file size limit then fails like any other, with
    // its reason, and the unfinished output is removed, instead of the
    // signal ending the run with a temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    CLI::App app{"zeldump: shows, checks, exports, converts and draws what a classic .zel file holds.\n"
                 "Without options it prints a summary of each FILE.",
                 "zeldump"};
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(kHelpEnd);
    // Options are written the same on every system; a path that starts with
    // a slash is a path, also on Windows.
    app.allow_windows_style_options(false);
    std::vector<std::string> files;
    // The optional keeps item 0, a valid choice, apart from no --item at all.
    std::optional<int64_t> item;
    std::optional<int64_t> offset;
    std::optional<unsigned> jobs;
    bool asInt = false, asDouble = false, geometry = false, metadata = false, nodeSets = false, recovery = false,
         geoStiff = false, json = false, check = false, verbose = false, failuresOnly = false, header = false,
         coordinate = false;
    std::string format = "text", output, vtk, svg, convert, table, matVersion, report;
    std::optional<int64_t> modeCount;
    std::optional<uint64_t> massItem, stiffnessItem;

    app.add_option("FILE", files, "the .zel file (with --check: files and folders)")->required();
    app.add_option("--item", item, "print data item N (0 to 46) whole")->check(CLI::NonNegativeNumber);
    app.add_flag("--int", asInt, "read the item as integers (the kind of items 19, 21 and 22; not for item 20, nor for 2, 3 and 26 of beam models)");
    app.add_flag("--double", asDouble, "read the item as doubles (the default for the items but 19, 21 and 22, which refuse it)");
    app.add_option("--offset", offset, "read the double matrix at byte position P instead of the item's slot");
    app.add_flag("--geometry", geometry, "print the FE geometry (beam models: the independent nodes)");
    app.add_flag("--metadata", metadata, "print the metadata: model type and title");
    app.add_flag("--node-sets", nodeSets, "print the node sets: names, sizes and node numbers");
    app.add_flag("--recovery", recovery, "print the displacement recovery data");
    app.add_flag("--geostiff", geoStiff, "print the geometric stiffening entries (indexA, indexB, value, indexC)");
    app.add_option("--format", format, "output format of a printed part")
        ->check(CLI::IsMember({"text", "csv", "json", "mtx", "npy"}));
    app.add_option("--table", table, "print only this table of the part (e.g. nodes, dofs, matrix)");
    app.add_flag("--header", header, "csv: a first row with the column names");
    app.add_flag("--coordinate", coordinate, "mtx: coordinate form (the nonzero entries) instead of array form");
    app.add_option("-o,--output", output, "write the printed part to FILE instead of standard output (-: standard output)");
    app.add_flag("--json", json, "print the summary as JSON (with --check: one JSON object per file)");
    app.add_flag("--check", check, "read every part of each FILE (folders: their .zel files) and report each file");
    app.add_flag("-v,--verbose", verbose, "with --check: every message of each file");
    app.add_flag("--failures", failuresOnly, "with --check: report only the files that failed");
    app.add_option("--jobs", jobs, "with --check: files checked at once (default: the cores)")->check(CLI::PositiveNumber);
    std::string memoryBudget;
    app.add_option("--memory-budget", memoryBudget,
                   "with --check: bytes the largest records of the checks at once may take together, e.g. 4G (default: "
                   "half the physical memory)");
    app.add_option("--convert", convert, "write every part of FILE to OUT, .h5 (HDF5; .vtkhdf or .hdf: the same for ParaView) or .mat (MATLAB)");
    app.add_option("--mat-version", matVersion, "with --convert to .mat: MATLAB 5 (the default below 2 GiB) or 7.3")
        ->check(CLI::IsMember({"5", "7.3"}));
    app.add_option("--vtk", vtk, "write the FE nodes and the CAD mesh as a VTK file (.vtu; -: standard output)");
    app.add_option("--svg", svg, "write an isometric picture of the model (.svg; -: standard output)");
    app.add_option("--report", report, "write a report of FILE as one HTML page: model, 3D view, matrices, modes");
    app.add_option("--modes", modeCount, "print the N lowest natural frequencies (with --json: as JSON); "
                                         "--report: show N modes (default 12)")
        ->check(CLI::PositiveNumber);
    app.add_option("--mass", massItem, "with --modes or --report: the mass item (default 2)")->check(CLI::NonNegativeNumber);
    app.add_option("--stiffness", stiffnessItem, "with --modes or --report: the stiffness item (default 3)")
        ->check(CLI::NonNegativeNumber);
    app.set_version_flag("--version", std::string("zeldump ") + ZELCLASSIC_VERSION);

    // Help and version arrive as exceptions too, and CLI11 derives them from ParseError, so their
    // handlers have to stand before the general one. They end with success.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // This call prints the message; the code it returns is CLI11's own and is dropped in
        // favour of the documented 2.
        app.exit(e);
        return kUsage;
    }

    // Next to --report, --modes only sets how many modes the page shows and is not a mode of its
    // own.
    const bool printsModes = modeCount && report.empty();
    // Counts the modes asked for, each flag adding 0 or 1. --json counts only when it stands
    // alone, since --check and --modes take it as their output form: --modes 5 --json gives 1,
    // while --geometry --json gives 2 and is refused, as a printed part takes --format json
    // instead.
    const int modes = (item ? 1 : 0) + geometry + metadata + nodeSets + recovery + geoStiff +
                      (json && !check && !printsModes) + check + !convert.empty() + !vtk.empty() + !svg.empty() +
                      !report.empty() + printsModes;
    if (modes > 1) return usageError("choose one of --item, --geometry, --metadata, --node-sets, --recovery, "
                                     "--geostiff, --json, --check, --convert, --vtk, --svg, --report and --modes");
    // Tests modeCount and not printsModes, because the two items also serve a report that has its
    // own --modes.
    if ((massItem || stiffnessItem) && !modeCount && report.empty())
        return usageError("--mass and --stiffness go with --modes or --report");
    if ((asInt || asDouble || offset) && !item) return usageError("--int, --double and --offset go with --item");
    if (asInt && asDouble) return usageError("--int and --double exclude each other");
    if (offset && asInt) return usageError("--offset reads double matrices only");
    const bool printsPart = item || geometry || metadata || nodeSets || recovery || geoStiff;
    // An explicit --format text equals the default and so cannot be told from no --format; it
    // passes without a printed part.
    if ((format != "text" || !table.empty()) && !printsPart)
        return usageError("--format and --table go with a printed part (--item, --geometry, ...)");
    if (header && format != "csv") return usageError("--header goes with --format csv");
    if (coordinate && format != "mtx") return usageError("--coordinate goes with --format mtx");
    if ((verbose || failuresOnly || jobs || !memoryBudget.empty()) && !check)
        return usageError("-v, --failures, --memory-budget and --jobs go with --check");
    if (!matVersion.empty() && convert.empty()) return usageError("--mat-version goes with --convert");
    if (!output.empty() && (check || !convert.empty() || !vtk.empty() || !svg.empty() || !report.empty()))
        return usageError("-o goes with a printed part, the summary or --json");
    // The summary is what remains when no mode was chosen, which is why a new mode has to be added
    // here as well as to the count above.
    const bool summary = !printsPart && !json && !check && convert.empty() && vtk.empty() && svg.empty() &&
                         report.empty() && !printsModes;
    // Once past this test and the summary and --check branches, files holds exactly one path: the
    // option is required, so there is at least one.
    if (files.size() > 1 && !summary && !check)
        return usageError("this mode takes one FILE (several: the summary and --check)");

    if (check) {
        CheckOptions options;
        options.verbose = verbose;
        options.failuresOnly = failuresOnly;
        options.json = json;
        // hardware_concurrency may return 0 when the number of cores is unknown; the maximum then
        // still gives one job.
        options.jobs = jobs.value_or(std::max(1u, std::thread::hardware_concurrency()));
        // Without the option, the budget keeps the value CheckOptions starts with.
        if (!memoryBudget.empty() && !parseByteCount(memoryBudget, options.memoryBudget))
            return usageError("--memory-budget takes a number of bytes with an optional K, M, G or T: " + memoryBudget);
        return runCheck(checkEntries(files), options);
    }

    // Every input is compared with every output before any work starts. So zeldump a.zel b.zel -o
    // b.zel is refused at once, and not after a.zel has been summarised.
    for (const std::string& file : files) {
        const std::string refused = overwritesInput(file, {output, vtk, svg, convert, report});
        if (!refused.empty()) return usageError(refused);
    }
    if (summary) return printSummaries(files, output);

    // The system's reason first: a missing path is missing, whatever its name.
    const std::string& path = files.front();
    std::string unreadable;
    if (!readableFile(path, unreadable)) return fileError(path, unreadable);
    if (!hasZelExtension(path)) return fileError(path, notZelText);
    // Conversion and report are given the path and not an open file, so they are served before the
    // ZelFile further down is opened.
    if (!convert.empty()) {
        std::string why;
        // An output kind that cannot be written counts as wrong usage, and this is settled before
        // convertFile starts.
        if (!conversionAvailable(convert, why)) return usageError(why);
        return convertFile(path, convert, matVersion);
    }

    // Only the values given on the command line are set; the others keep the defaults of
    // ModesChoice.
    ModesChoice modesChoice;
    if (massItem) modesChoice.massItem = *massItem;
    if (stiffnessItem) modesChoice.stiffnessItem = *stiffnessItem;
    if (modeCount) modesChoice.count = *modeCount;
    if (!report.empty()) return writeReport(path, report, modesChoice);
    if (printsModes) {
        ZelFile file(path);
        if (!file.isOpen()) return fileError(path, file.opening().text());
        const ModesOutcome outcome = solveModes(file, modesChoice);
        std::ostringstream text;
        if (json) text << modesJson(path, outcome).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        else printModes(text, path, outcome);
        // The outcome is written even when no modes were found, so the output can tell why; the
        // exit code then reports the failure.
        const int written = writeText(output, text.str());
        if (written != kOk) return written;
        return outcome.solved() ? kOk : kFileErrors;
    }

    if (json) {
        // This Summary hides the bool of the same name above, which is false whenever this branch
        // runs.
        const Summary summary = summarise(path);
        if (!summary.opened) return fileError(path, summary.openMessage);
        // The failed parts go to standard error before the JSON is written, so they show even if
        // the output then fails.
        reportFailures(summary);
        // Every text in it is valid UTF-8 already; the handler only keeps a
        // stray byte from ending the run.
        const int written = writeText(
            output, summaryJson(summary).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
        if (written != kOk) return written;
        // A summary with failed parts is still written whole; only the exit code tells that the
        // file had errors.
        return summary.failures() > 0 ? kFileErrors : kOk;
    }

    ZelFile file(path);
    if (!file.isOpen()) return fileError(path, file.opening().text());

    if (!vtk.empty() || !svg.empty()) {
        // Problems do not stop the drawing: what could be read is still written, and the exit code
        // becomes 1.
        Mesh mesh = gatherMesh(file);
        // The node sets are read only for the VTK file. The call is handed mesh.problems, so it
        // has to stay ahead of the loop that prints them.
        const MeshNodeSets sets = vtk.empty() ? MeshNodeSets() : readMeshNodeSets(file, mesh.problems);
        for (const std::string& problem : mesh.problems) std::cerr << "zeldump: " << path << ": " << problem << '\n';
        // The drawing is built in memory first, so when writeVtu refuses the mesh, no output has
        // been opened yet.
        std::ostringstream text;
        std::string why;
        if (!vtk.empty()) {
            if (!writeVtu(text, mesh, sets, why)) return fileError(path, why);
        } else {
            writeSvg(text, mesh);
        }
        // Just one of the two paths is set, as the count of modes allows no more and the branch
        // requires one.
        const int written = writeText(vtk.empty() ? svg : vtk, text.str());
        if (written != kOk) return written;
        return mesh.problems.empty() ? kOk : kFileErrors;
    }

    View view;
    if (item) {
        // Asking for the other kind of an item whose kind the reader fixes
        // would print bytes of another meaning.
        if (asInt || asDouble) {
            // The kind of some items depends on the model type, so the metadata is read first. If
            // that fails, the model is treated as not being a beam model.
            const MetaDataResult meta = file.metaData();
            const bool beam = meta.outcome.ok() && meta.block.modelType == kBeamModelType;
            const auto kind = asInt ? zelclassic::ItemKind::Integer : zelclassic::ItemKind::Double;
            // A null pointer means that the item may be read as the kind asked for; otherwise the
            // text says what stands against it.
            if (const char* conflict = zelclassic::itemKindConflict(*item, beam, kind))
                return usageError(std::string(conflict) + ": --" + (asInt ? "int" : "double") + " reads it as another kind");
        }
        // An explicit flag decides; without one the item's usual kind does. Item 19 is read as
        // integers by default, item 3 as doubles.
        const bool integer = asInt || (!asDouble && isIntegerItem(*item));
        // The option's check lets no negative number through, so the cast keeps the value. An
        // offset of 0 means the item's own slot.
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
        // Only --geostiff is left here, since all other modes have returned or were handled in the
        // branches above.
        view = geoStiffView(file);
    }
    // A part the file does not contain ends here as well, with exit code 1 and no output opened.
    if (!view.ok) return fileError(path, view.why);

    static const std::map<std::string, Format> formats = {
        {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}, {"mtx", Format::Mtx}, {"npy", Format::Npy}};
    ExportChoice choice;
    // The lookup cannot miss, because the --format option accepts only these five names. A new
    // format has to be added in both places.
    choice.format = formats.at(format);
    choice.header = header;
    choice.coordinate = coordinate;
    choice.table = table;
    return writeExport(view.document, choice, path, output);
}
