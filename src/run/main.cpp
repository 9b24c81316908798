// runTest.out: runs the proc-log test suite once and writes submission.bin.
// Takes no arguments; any that are given are ignored.
#include "run/submission_run.h"

int main() {
    return proclog::runSubmission();
}
