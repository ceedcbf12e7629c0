#pragma once
// The two arguments that the program answers without a run, for users who look for them first:
// `--help` and `--version`, each alone. The program takes no other arguments: with none, or with
// any other command line, it runs its dialogue as it always has.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace leemap {

/// What the program prints instead of a run for the command line `arguments` (its own name left
/// out): the usage for "--help" alone, "leemap VERSION" for "--version" alone, nothing otherwise.
std::optional<std::string> informationText(std::span<const char* const> arguments, std::string_view version);

/// Writes the text on standard output; gives the exit status: 0, or 1 when it could not be written.
int printInformation(std::string_view text);

}  // namespace leemap
