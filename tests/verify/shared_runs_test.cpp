// One run handed in by several students: which of them, if any, the tool
// names as its source, from what each student's own kernel re-ran.
#include <gtest/gtest.h>

#include "verify/shared_runs.h"

namespace proclog {
namespace {

// How a holder's own kernel fared with the shared claim.
enum class Kernel {
    Reproduces, // entry for entry
    Differs,    // scores otherwise
    Fails,      // the re-run failed (a panic)
};
// What the claim's ksum: is for that holder.
enum class Ksum {
    Own,      // its own kernel's image
    NotBuilt, // an image no kernel of the class has (built otherwise)
    Another,  // another holder's kernel
};

struct Holder {
    const char* name;
    Kernel kernel;
    Ksum ksum;
};

constexpr const char* kImageFlag = "ksum: \"1 2 /mnt/sysroot/boot/vmlinuz\" is not the image";

// The class after each student was judged on their own, as judge leaves it.
void judged(const std::vector<Holder>& holders, std::vector<StudentResult>& results,
            std::vector<OpenedClaim>& claims) {
    for (std::size_t i = 0; i < holders.size(); ++i) {
        StudentResult result;
        result.name = holders[i].name;
        OpenedClaim claim{"the one run", "", "kernel of " + result.name};
        if (holders[i].kernel == Kernel::Differs) {
            result.comparison.tallyDifferences.push_back("library: claimed 277, re-run 275");
        } else if (holders[i].kernel == Kernel::Fails) {
            result.verdict = kRerunFailed;
            result.rerunStatus = "kernel-panic-or-oops";
            result.detail = "the kernel panicked";
            claim.rerunKsum.reset();
        }
        switch (holders[i].ksum) {
        case Ksum::Own:
            claim.ksum = claim.rerunKsum;
            break;
        case Ksum::NotBuilt:
            claim.ksum = "built elsewhere";
            result.comparison.imageFlag = kImageFlag;
            result.comparison.headerFlags.push_back(kImageFlag);
            break;
        case Ksum::Another:
            claim.ksum = "kernel of " + std::string(holders[i == 0 ? 1 : 0].name);
            result.comparison.imageFlag = kImageFlag;
            result.comparison.headerFlags.push_back(kImageFlag);
            break;
        }
        results.push_back(result);
        claims.push_back(claim);
    }
}

std::string flagsOf(const StudentResult& result) {
    std::string text;
    for (const std::string& flag : result.comparison.headerFlags) {
        text += flag + "|";
    }
    return text;
}

TEST(SharedRuns, TheOneHolderWhoseKernelReproducesTheRunIsItsSource) {
    struct Case {
        const char* label;
        std::vector<Holder> holders;
    };
    const std::vector<Case> cases = {
        {"its ksum: is its own kernel's",
         {{"honest", Kernel::Reproduces, Ksum::Own},
          {"panics", Kernel::Fails, Ksum::NotBuilt},
          {"scores", Kernel::Differs, Ksum::NotBuilt}}},
        {"its ksum: cannot be checked",
         {{"honest", Kernel::Reproduces, Ksum::NotBuilt},
          {"panics", Kernel::Fails, Ksum::NotBuilt},
          {"scores", Kernel::Differs, Ksum::NotBuilt}}},
        {"another reproduces too, its ksum: unchecked",
         {{"honest", Kernel::Reproduces, Ksum::Own},
          {"twin", Kernel::Reproduces, Ksum::NotBuilt},
          {"scores", Kernel::Differs, Ksum::NotBuilt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<StudentResult> results;
        std::vector<OpenedClaim> claims;
        judged(c.holders, results, claims);
        flagSharedClaims(results, claims);
        EXPECT_TRUE(results[0].comparison.agree()) << flagsOf(results[0]);
        EXPECT_EQ(results[0].verdict, "");
        EXPECT_NE(results[0].detail.find("the same run was also handed in by "), std::string::npos);
        EXPECT_NE(results[0].detail.find(c.holders[1].name), std::string::npos);
        const bool unchecked = c.holders[0].ksum == Ksum::NotBuilt;
        EXPECT_EQ(results[0].detail.find("could not be checked") != std::string::npos, unchecked)
            << results[0].detail;
        for (std::size_t i = 1; i < results.size(); ++i) {
            EXPECT_NE(flagsOf(results[i]).find("the claim is honest's run"), std::string::npos)
                << flagsOf(results[i]);
            EXPECT_FALSE(results[i].comparison.agree());
        }
        // Whose run a panicking holder holds is known without their re-run.
        if (c.holders[1].kernel == Kernel::Fails) {
            EXPECT_EQ(results[1].verdict, kDiscrepancy);
            EXPECT_NE(results[1].detail.find("the claim is honest's run"), std::string::npos);
            EXPECT_NE(results[1].detail.find("kernel-panic-or-oops"), std::string::npos);
        }
    }
}

TEST(SharedRuns, WithoutOneSourceEveryHolderIsToldTheToolCannotTell) {
    const std::vector<std::vector<Holder>> cases = {
        // Both reproduce, neither ksum: is checked.
        {{"erin", Kernel::Reproduces, Ksum::NotBuilt},
         {"alice", Kernel::Reproduces, Ksum::NotBuilt}},
        // Both reproduce, both on their own kernel (one image for both).
        {{"erin", Kernel::Reproduces, Ksum::Own}, {"alice", Kernel::Reproduces, Ksum::Own}},
        // The only one that reproduces names the other's kernel.
        {{"erin", Kernel::Reproduces, Ksum::Another}, {"alice", Kernel::Differs, Ksum::Own}},
        // Nobody's kernel reproduces it.
        {{"erin", Kernel::Differs, Ksum::NotBuilt}, {"alice", Kernel::Fails, Ksum::NotBuilt}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<StudentResult> results;
        std::vector<OpenedClaim> claims;
        judged(cases[c], results, claims);
        const std::string failedVerdict = results[1].verdict;
        flagSharedClaims(results, claims);
        EXPECT_NE(flagsOf(results[0])
                      .find("the same run as the claim of alice; the tool cannot "
                            "tell which of them made it"),
                  std::string::npos)
            << flagsOf(results[0]);
        EXPECT_NE(flagsOf(results[1]).find("the claim of erin; the tool cannot tell"),
                  std::string::npos);
        EXPECT_EQ(results[1].verdict, failedVerdict);
    }
}

TEST(SharedRuns, ClaimsOfDifferentRunsAreNotCompared) {
    std::vector<StudentResult> results;
    std::vector<OpenedClaim> claims;
    judged({{"erin", Kernel::Reproduces, Ksum::Own}, {"alice", Kernel::Reproduces, Ksum::Own}},
           results, claims);
    claims[1].text = "another run";
    claims[0].text.reset();
    flagSharedClaims(results, claims);
    EXPECT_TRUE(results[0].comparison.headerFlags.empty());
    EXPECT_TRUE(results[1].comparison.headerFlags.empty());
    EXPECT_EQ(results[0].detail, "");
}

} // namespace
} // namespace proclog
