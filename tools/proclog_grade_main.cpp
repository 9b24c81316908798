// proclog-grade: the grader's tool for sealed submissions.
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    return proclog::runGradeTool(argc, argv, std::cout, std::cerr);
}
