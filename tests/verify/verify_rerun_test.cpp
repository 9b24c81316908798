// Reading a re-run's unit folder: a run whose guest was caught faking is
// read with its evidence and without a transcript to compare.
#include <gtest/gtest.h>

#include "common/tally.h"
#include "scratch_dir.h"
#include "seal/seal.h"
#include "verify/rerun.h"

namespace proclog::testing {
namespace {

TEST(VerifyRerun, ARunNotTrustedCarriesItsEvidenceAndNoTranscript) {
    ScratchDir unit;
    unit.write("verdict.json",
               R"({"verdict": "run-not-trusted", "summary": "the run cannot be trusted",)"
               R"( "evidence": ["libconnector.so exports `syscall`", 7, "no guard"]})");
    unit.write("submission.bin", "not opened");
    const Rerun rerun = readRerun(unit.path(), "--- a/p\n+++ b/p\n", kSubmissionIv);
    EXPECT_EQ(rerun.status, "run-not-trusted");
    EXPECT_EQ(rerun.detail,
              "the run cannot be trusted; libconnector.so exports `syscall`; no guard");
    EXPECT_FALSE(rerun.transcript);
}

TEST(VerifyRerun, WhatARunNotTrustedIsWorthIsReadOnlyWhenWhole) {
    const std::string tallies =
        R"("tallies": {"library": {"sum": 277, "count": 133}, "harness": null})";
    struct Case {
        std::string extra;
        bool library;
    };
    for (const Case& c :
         {Case{tallies + R"(, "worth": {"library": 275, "harness": 275})", true},
          Case{R"("tallies": 3, "worth": {"library": 275})", false},
          Case{tallies + R"(, "worth": {"library": "275"})", false}, Case{tallies, false}}) {
        SCOPED_TRACE(c.extra);
        ScratchDir unit;
        unit.write("verdict.json", R"({"verdict": "run-not-trusted", )" + c.extra + "}");
        const Rerun rerun = readRerun(unit.path(), "--- a/p\n+++ b/p\n", kSubmissionIv);
        ASSERT_EQ(rerun.worth[kLibrary].has_value(), c.library);
        if (c.library) {
            EXPECT_EQ(*rerun.worth[kLibrary], (Tally{275, 133}));
        }
        // A side without a tally has no worth either.
        EXPECT_FALSE(rerun.worth[kHarness]);
    }
}

TEST(VerifyRerun, TheSandboxsIsolationComesFromTheVerdict) {
    for (const auto& [verdict, isolation] :
         {std::pair{R"({"verdict": "kernel-does-not-build", "isolation": "user"})", "user"},
          std::pair{R"({"verdict": "kernel-does-not-build", "isolation": 3})", ""},
          std::pair{R"({"verdict": "kernel-does-not-build"})", ""}}) {
        ScratchDir unit;
        unit.write("verdict.json", verdict);
        EXPECT_EQ(readRerun(unit.path(), "", kSubmissionIv).isolation, isolation) << verdict;
    }
}

} // namespace
} // namespace proclog::testing
