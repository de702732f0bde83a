/*
 * Reads the command line in two passes. CLI11 first splits the arguments into raw text for each
 * flagged entry of the option table; then that entry's own reader turns the text into fields of
 * the Options, so the rules for a value stay with the table.
 */
#include "app/Options.h"

#include <CLI/CLI.hpp>

#include "app/OptionTable.h"
#include "engine/core/Log.h"

namespace hw {

ParseResult ParseOptions(int argc, char** argv, Options& o, std::string& message) {
    CLI::App app{"Hallway: walk the corridor, high-five your classmates, meet the boy."};
    app.set_help_flag("-h,--help", "Show this help");
    // every option of the table (app/OptionTable.cpp) as text, read by its own reader after
    // the command line is split, in the table's order
    const auto table = OptionTable();
    // Sized once, before the loop: CLI11 holds references to these elements until it parses, so
    // neither vector may grow afterwards.
    std::vector<std::vector<std::string>> values(table.size());
    std::vector<int64_t> switches(table.size(), 0);
    for (size_t i = 0; i < table.size(); ++i) {
        const OptionEntry& option = table[i];
        if (!option.flag) continue;  // the page's own
        if (!option.value) {
            app.add_flag(option.flag, switches[i], option.help)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            continue;
        }
        CLI::Option* opt = app.add_option(option.flag, values[i], option.help)->type_name(option.value);
        if (!option.repeat) opt->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so it must be caught first or --help would end as
        // an error.
        message = app.help();
        return ParseResult::Exit0;
    } catch (const CLI::ParseError& e) {
        message = Utf8Safe(std::string("hallway: ") + e.what() + " (see --help)");
        return ParseResult::Error;
    }
    for (size_t i = 0; i < table.size(); ++i) {
        const OptionEntry& option = table[i];
        if (!option.flag) continue;
        if (!option.value) {
            if (switches[i] > 0) option.read(o, "1", message);
            continue;
        }
        for (const std::string& v : values[i]) {
            std::string expects;
            // The first refused value ends the parse; options read before it have already changed
            // o.
            if (!option.read(o, v, expects)) {
                message = Utf8Safe("hallway: " + std::string(option.flag) + " " + expects + ", got \"" + v + "\"");
                return ParseResult::Error;
            }
        }
    }
    return ParseResult::Run;
}

}  // namespace hw
