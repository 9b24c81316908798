/*
 * Opens a sealed submission in stages: the patch gives the key, the Base64 is decoded and
 * decrypted, and the plaintext is accepted when it starts as a transcript does. A text that opens
 * is then compared with the harness's line layout, and a difference there is reported without
 * undoing the opening. A text that does not open goes to diagnose, which finds the reason from its
 * characters alone, with no key. Calls share no state; each builds its own result.
 */
#include "submission/open_submission.h"

#include <exception>

#include <cryptopp/cryptlib.h>

#include "base/bounded_file.h"
#include "submission/cipher_text.h"

namespace proclog {

namespace {

constexpr std::size_t kLineLength = 72;
constexpr std::size_t kBlockBytes = 16;

// The failure of a text that did not decrypt, read from the text alone.
OpenedSubmission diagnose(std::string_view sealedText) {
    // WrongKey is what remains once the checks below find only Base64 characters that make up
    // whole blocks.
    OpenedSubmission result;
    std::size_t letters = 0;
    std::size_t line = 1;
    for (const char c : sealedText) {
        if (isBase64Letter(c)) {
            ++letters;
        } else if (c == '\n') {
            ++line;
        } else if (c != '=' && c != '\r') {
            result.failure = OpenFailure::NotBase64;
            static constexpr char kHex[] = "0123456789abcdef";
            // Unsigned, since a negative char would index before kHex: byte 0xe9 gives kHex[14]
            // and kHex[9], "e9".
            const auto byte = static_cast<unsigned char>(c);
            result.error = std::string("submission is not the Base64 text the harness writes "
                                       "(byte 0x") +
                           kHex[byte >> 4] + kHex[byte & 0xf] + " on line " + std::to_string(line) +
                           ")";
            return result;
        }
    }
    if (letters == 0) {
        result.failure = OpenFailure::Empty;
        result.error = "submission is empty";
        return result;
    }
    const std::size_t bytes = letters * 6 / 8;
    // A letter left over after groups of four carries 6 bits, too few for a byte, and the division
    // hides it: 65 letters come to 48 bytes, three whole blocks, so only the first test stops
    // them.
    if (letters % 4 == 1 || bytes % kBlockBytes != 0) {
        result.failure = OpenFailure::PartialBlock;
        result.error = "submission is cut short or damaged: it decodes to " +
                       std::to_string(bytes) + " bytes, not a whole number of 16-byte blocks";
        return result;
    }
    result.failure = OpenFailure::WrongKey;
    result.error = kDoesNotOpen;
    return result;
}

// A line of 72 letters and its line feed, the harness's every line but
// perhaps the last: it passes every check below, whichever line it is.
bool fullLetterLine(std::string_view text, std::size_t start) {
    if (start + kLineLength >= text.size() || text[start + kLineLength] != '\n') {
        return false;
    }
    // The values are ORed together and tested once after the loop: a single byte outside the
    // alphabet, "=" included, leaves the top bit set.
    std::uint8_t values = 0;
    for (std::size_t i = start; i < start + kLineLength; ++i) {
        values |= detail::kBase64Values[static_cast<unsigned char>(text[i])];
    }
    return (values & 0x80) == 0; // letters are below 64, kNotALetter is not
}

} // namespace

std::string base64LayoutDifference(std::string_view text) {
    std::size_t line = 1;
    std::size_t start = 0;
    // Skips full lines quickly; the first one refused is judged below, with its number intact.
    // When every line is full, start reaches the end and the result is "".
    while (fullLetterLine(text, start)) {
        start += kLineLength + 1;
        ++line;
    }
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            return "the last line does not end in a line feed";
        }
        const std::string_view content = text.substr(start, end - start);
        // Only the last line may be shorter than 72. With CR LF endings a full first line is
        // already refused, as its content is 73 characters with the carriage return.
        const bool last = end + 1 == text.size();
        if (!last && content.size() != kLineLength) {
            return "line " + std::to_string(line) + " has " + std::to_string(content.size()) +
                   " characters, not 72";
        }
        if (last && (content.empty() || content.size() > kLineLength || content.size() % 4 != 0)) {
            return "the last line has " + std::to_string(content.size()) + " characters";
        }
        for (std::size_t i = 0; i < content.size(); ++i) {
            const bool padding = content[i] == '=' && last && i + 2 >= content.size();
            if (!isBase64Letter(content[i]) && !padding) {
                return "line " + std::to_string(line) + " holds a byte outside the Base64 letters";
            }
        }
        start = end + 1;
        ++line;
    }
    return "";
}

OpenedSubmission openSealedText(const std::string& sealedText, const std::string& patchContent,
                                const SubmissionIv& iv) {
    return openSealedText(sealedText, deriveSubmissionKey(patchContent, iv), iv);
}

OpenedSubmission openSealedText(const std::string& sealedText, const SubmissionKey& key,
                                const SubmissionIv& iv) {
    OpenedSubmission result;
    try {
        std::optional<std::string> text = decryptCipher(decodeBase64(sealedText), key, iv);
        if (!text || !text->starts_with(kTranscriptStart)) {
            return diagnose(sealedText);
        }
        result.transcript = std::move(*text);
        result.opened = true;
        result.layoutDifference = base64LayoutDifference(sealedText);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class; otherwise a lack of memory would be
        // reported as a fault of the text.
        result.failure = OpenFailure::OutOfMemory;
        result.error = "out of memory while opening the submission";
    } catch (const std::exception&) {
        return diagnose(sealedText);
    }
    return result;
}

OpenedSubmission openSubmissionFile(const std::string& submissionPath, const std::string& patchPath,
                                    const SubmissionIv& iv) {
    OpenedSubmission result;
    std::string patch;
    // Set before either read so that both early returns carry it; after two good reads this result
    // is dropped for the one openSealedText returns.
    result.failure = OpenFailure::Unreadable;
    if (!readBoundedFile(patchPath, kMaxPatchBytes, patch, result.error)) {
        return result;
    }
    std::string sealed;
    if (!readBoundedFile(submissionPath, kMaxSubmissionBytes, sealed, result.error)) {
        return result;
    }
    return openSealedText(sealed, patch, iv);
}

} // namespace proclog
