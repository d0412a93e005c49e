/*
 * Passes the arguments to run_app and exits with its result.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) { return qelvo::shell::run_app(argc, argv); }
