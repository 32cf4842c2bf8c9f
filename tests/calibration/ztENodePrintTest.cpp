/*
 * Checks the text that calibration nodes write when printed, both through operator<< and through
 * Print with a starting indent. A test builds a small graph whose root is kept by SelfHeld, prints
 * it into a string stream and looks at the result. Addresses would make that text differ between
 * runs, so it goes through Masked before it is compared with fixed strings. The last test measures
 * only the depth of the indentation and needs no masking.
 */
#include "calibration/nodes/ztENodeResidual.h"
#include "calibration/nodes/ztENodeTransfo3d.h"

#include "tests/calibration/nodeTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

using Vect2 = CztVect2<double>;

// Header addresses (signed decimals) and parent addresses (pointer format) change from run to run.
std::string Masked(const std::string& text) {
    // With the multiline flag, ^ and $ match at every line, so a header has to fill its line: "
    // CztENodeMono (-123)" becomes "  CztENodeMono (#)", with $1 keeping the indentation. A type
    // name containing a blank would not match.
    const std::string headers = std::regex_replace(
        text, std::regex(R"(^( *Czt[^ ]*) \(-?[0-9]+\)$)", std::regex::multiline), "$1 (#)");
    // The blank before each address is matched too, so " 0x1a 0x2b" becomes " @ @" and the number
    // of parents stays visible.
    return std::regex_replace(headers, std::regex(R"( (0x[0-9a-f]+|\(nil\)))"), " @");
}

TEST(CztENodePrinting, ASmallGraphPrintsAsAnIndentedTree) {
    // Declared before root, so it outlives the node whose accessor points into it.
    CztMapMap<Vect2> observations;
    observations.Set(4, 9, {1.5, -2});
    SelfHeld<CztENodeCompositeMap> root;
    auto* focal = new CztENodeLeaf<double>(2.5, true);
    focal->SetName("focal length");
    auto* pair = new CztENodeCompositeVector(2);
    pair->SetSon(0, focal);
    // From here focal gets two parents, the map and the vector. It is expected in full under both,
    // each time with Fathers (2): a shared node is not shortened the second time.
    root->SetSon(1, focal);
    // A null son under a map key leaves just its Key line, whereas the unset second slot of the
    // vector prints NULL.
    root->SetSon(2, nullptr);
    root->SetSon(3, pair);
    // The second half takes the keys in swapped order: the value set under (4, 9) is reached with
    // 9, 4.
    auto* observation = new CztENode_ext<CztEExtMapMapAccessor<Vect2>>({&observations.GetSecondHalf(), 9, 4});
    // Computing this node alone makes it the only one printed with Valid: 1, since the root is
    // never computed.
    observation->Compute();
    root->SetSon(7, observation);

    std::ostringstream out;
    out << *root.node;
    // A son stands four blanks deeper than its parent: two for the parent's fields and two more
    // for the son. Each node closes with a line holding only its own indentation, so the root ends
    // with an empty line.
    const std::string expected = "CztENodeCompositeMap (#)\n"
                                 "  Fathers (1): @\n"
                                 "  Name: node\n"
                                 "  Valid: 0; Init:0\n"
                                 "  Sons (4)\n"
                                 "  Key: 1\n"
                                 "    CztENodeLeaf<double> (#)\n"
                                 "      Fathers (2): @ @\n"
                                 "      Name: focal length\n"
                                 "      Valid: 0; Init:1\n"
                                 "      Value: 2.5\n"
                                 "      Editable: 1; Locked: 0\n"
                                 "    \n"
                                 "  Key: 2\n"
                                 "  Key: 3\n"
                                 "    CztENodeCompositeVector (#)\n"
                                 "      Fathers (1): @\n"
                                 "      Name: node\n"
                                 "      Valid: 0; Init:0\n"
                                 "      Sons (2)\n"
                                 "        CztENodeLeaf<double> (#)\n"
                                 "          Fathers (2): @ @\n"
                                 "          Name: focal length\n"
                                 "          Valid: 0; Init:1\n"
                                 "          Value: 2.5\n"
                                 "          Editable: 1; Locked: 0\n"
                                 "        \n"
                                 "        NULL\n"
                                 "    \n"
                                 "  Key: 7\n"
                                 "    CztENode_ext<> (#)\n"
                                 "      Fathers (1): @\n"
                                 "      Name: node\n"
                                 "      Valid: 1; Init:1\n"
                                 "      Son:\n"
                                 "        CztENodeModifierDefault<CztPoint2D> (#)\n"
                                 "        \n"
                                 "      Value: 1.5 -2\n"
                                 "      CztEExtMapMapAccessor<> : indexes( 9 , 4 )\n"
                                 "    \n"
                                 "\n";
    EXPECT_EQ(Masked(out.str()), expected);
}

TEST(CztENodePrinting, VectorNodesResidualsAndModifiersPrintTheirParts) {
    // Stays empty, so the accessor for indexes 1, 2 finds no covariance.
    CztMapMap<CztECovariance*> covariances;
    auto* point = new CztENode_s<CztVect3<double>>(false);
    auto* weight = new CztENodeResidualWeight<Vect2>(
        new CztENode_ext<CztEExtMapMapAccessor<CztECovariance*>>({&covariances.GetSecondHalf(), 1, 2}));
    auto* mono = new CztENodeMono;
    SelfHeld<PlainResidual> residual(mono, nullptr, point, weight);
    // Only the point is computed. Its x leaf then shows Valid: 1 next to Init: 0, because
    // computing does not count as giving a leaf a value.
    point->Compute();
    std::ostringstream out;
    residual->Print(out, 0);
    const std::string text = Masked(out.str());
    // The residual's value line comes before its node lines; the vector's too.
    EXPECT_NE(text.find("CztENodeResidualT (#)\n  Value: 0 0\n  Fathers (1): @\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("CztENode_s<CztPoint3D> (#)\n      Value: 0 0 0\n      Fathers (1): @\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("        CztENodeLeaf<double> (#)\n          Fathers (1): @\n          Name: x\n"
                        "          Valid: 1; Init:0\n          Value: 0\n          Editable: 0; Locked: 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    NULL\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("    CztENodeMono (#)\n      Fathers (1): @\n      Name: node\n      Valid: 0; Init:0\n"
                  "      Son:\n        NULL\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("    CztENodeResidualWeight (#)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("          Value: 0\n"), std::string::npos) << text; // the null covariance

    std::ostringstream modifier;
    CztENodeTransfo3dDefault transfo;
    // The starting indent of 3 applies to the header and to the closing line; this modifier prints
    // no fathers, name or validity.
    transfo.Print(modifier, 3);
    EXPECT_EQ(Masked(modifier.str()), "   CztENodeTransfo3dDefault (#)\n   \n");
}

TEST(CztENodePrinting, DeepGraphsPrintFlushAtFortyBlanks) {
    SelfHeld<CztENodeMono> root;
    CztENodeMono* tip = root.node;
    // Gives a chain of 30 mono nodes, root included, with a leaf below. At four blanks a level the
    // leaf would stand at 120, but the limit is already reached at level 10.
    for (int level = 1; level < 30; ++level) {
        auto* next = new CztENodeMono;
        tip->SetSon(next);
        tip = next;
    }
    tip->SetSon(new CztENodeLeaf<double>(1.0, true));
    std::ostringstream out;
    root->Print(out, 0);
    std::istringstream lines(out.str());
    std::string line;
    std::size_t deepest = 0;
    int atForty = 0;
    while (std::getline(lines, line)) {
        // A closing line is all blanks, so the search gives npos and the line's length is its
        // indentation.
        const std::size_t blanks =
            line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' ');
        deepest = std::max(deepest, blanks);
        atForty += blanks == 40 ? 1 : 0;
    }
    EXPECT_EQ(deepest, 40u);
    EXPECT_GT(atForty, 30);
    EXPECT_EQ(ZtNextIndent(40), 40);
    // A step of two from 39 would give 41; the limit cuts it to 40.
    EXPECT_EQ(ZtNextIndent(39), 40);
}

} // namespace
