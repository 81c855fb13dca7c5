#pragma once
// The options that answer without starting the game: --help and --version.

namespace zelvar {

// Prints the help or the version when the command line asks for either and answers the exit
// status; answers -1 when the game should start.
int answerInformationOptions(int argc, char* argv[]);

}  // namespace zelvar
