// Fuzzes the translator description reader: whatever it builds, the typed tree's counts and
// links must agree and its attributes must write back.
#include "database/kernels/ztioParser.h"
#include "foundation/xmlFormatter.h"
#include "tests/fuzz/fuzzMemoryFile.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

// Parses the input through a file object kept between runs, walks from the typed root down to the
// extensions of each target, then writes the document out. The parse result is ignored, so a tree
// left by a failed parse is checked too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kilvo_fuzz::MemoryFile file;
    CztioDocument document;
    CztioParser parser;
    (void)parser.parseXmlFile(CztString(file.Write(data, size)), document);
    const CztioRoot* root = document.GetTypedRoot();
    if (root == nullptr) {
        return 0;
    }
    // Compares addresses: both getters must give the same node, not two equal ones.
    if (document.GetRoot() != root) {
        std::abort();
    }
    for (int i = 0; i < root->GetExporterCount(); ++i) {
        const CztioExporter* exporter = root->GetExporter(i);
        for (int f = 0; f < exporter->GetFeatureCount(); ++f) {
            const int setting = exporter->GetFeature(f)->m_nSetting;
            // A feature holding 0 or 5, say, ends the run.
            if (setting < 1 || setting > 4) {
                std::abort();
            }
        }
        // An exporter without a translator, or a translator without a target, is accepted.
        if (const CztioTranslator* translator = exporter->GetTranslator()) {
            if (const CztioTargetFormat* target = translator->GetTarget()) {
                for (int e = 0; e < target->GetExtensionCount(); ++e) {
                    (void)target->GetExtension(e)->m_sString.size();
                }
            }
        }
    }
    std::ostringstream out;
    CxmlFormatter formatter(out, 1);
    // The text is neither compared nor read back; this only exercises the writer on the tree.
    formatter.WriteDocument(document);
    return 0;
}
