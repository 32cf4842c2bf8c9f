/*
 * Runs the minimiser on problems with known answers, in which each residual is one parameter minus
 * a target, and checks statuses, choice of back end, bounds, covariance, stop requests and
 * printing. Offsets and OffsetsJacobian get no context argument, so targets and evaluated points
 * are globals that a test sets up before Run. TestClient takes the callbacks and keeps copies of
 * what they deliver. The tests declare Leaves ahead of the minimiser, so it is destroyed later and
 * the nodes keep a parent for the minimiser's whole life.
 */
#include "calibration/minimiser/ztEMinimizer.h"
#include "calibration/nodes/ztENodeLeaf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

namespace {

// Leaves that the test holds by being their parent until it ends.
class Leaves {
public:
    ~Leaves() {
        for (CztENode* node : m_nodes) {
            node->RemoveParent(node);
        }
    }
    CztENode* Scalar(double value) {
        auto* leaf = new CztENodeLeaf<double>(value, true);
        return Keep(leaf);
    }
    CztENode* Pair() { return Keep(new CztENodeLeaf<CztVect2<double>>(CztVect2<double>{0.0, 0.0}, true)); }

private:
    // Entering the node as its own parent holds it without a second node. The destructor takes
    // back one such entry for each element of m_nodes, so the two calls must stay paired.
    CztENode* Keep(CztENode* node) {
        node->AddParent(node);
        m_nodes.push_back(node);
        return node;
    }
    std::vector<CztENode*> m_nodes;
};

// Both callbacks copy their arrays, so a test can read them after Run has returned; a later call
// replaces the earlier contents. Bounds go into ranges before Run, keyed by parameter node, and an
// empty map means no bounds.
class TestClient : public CztEMinimizerCallback {
public:
    void OnIteration(int n, const double* x, int m, const double* f) override {
        ++reports;
        lastX.assign(x, x + n);
        lastF.assign(f, f + m);
        if (stopAtFirstReport && minimizer != nullptr) {
            minimizer->RequestStop();
        }
    }
    void OnCovariance(const double* c, int count) override {
        ++covariances;
        covariance.assign(c, c + count);
    }
    const CztEParameterRangeMap* GetParameterRanges() const override { return &ranges; }
    void SetCurrentMinimizer(CztEMinimizer* current) override { minimizer = current; }

    CztEMinimizer* minimizer = nullptr;
    CztEParameterRangeMap ranges;
    bool stopAtFirstReport = false;
    int reports = 0;
    int covariances = 0;
    std::vector<double> covariance;
    std::vector<double> lastX;
    std::vector<double> lastF;
};

// f_i = x_(i mod n) - target_i, recording every evaluated point.
std::vector<double> g_targets;
// Points stand in call order, finite-difference points and trials included; the tests read back()
// as the answer.
std::vector<std::vector<double>> g_evaluated;
// With n = 2 and m = 6, residuals 0, 2 and 4 see x[0] and residuals 1, 3 and 5 see x[1], so the
// least-squares answer for each parameter is the mean of its own targets. g_targets needs at least
// m entries.
void Offsets(int m, int n, const double* x, double* f) {
    g_evaluated.emplace_back(x, x + n);
    for (int i = 0; i < m; ++i) {
        f[i] = x[i % n] - g_targets[static_cast<std::size_t>(i)];
    }
}
int g_sparseCalls = 0;
// Every row holds a single 1, so the matrix has m entries in compressed row form: entry i belongs
// to row i, and a closing row pointer m ends the last row. A count-only call returns before it
// touches the matrix, but still adds to g_sparseCalls.
int OffsetsJacobian(int m, int n, const CztDenseVector&, CztSparseMatrix* j, bool writeStructure,
                    bool countOnly) {
    ++g_sparseCalls;
    if (countOnly) {
        return m;
    }
    for (int i = 0; i < m; ++i) {
        j->Values()[i] = 1.0;
        // The pattern depends on m and n but not on x, so it is written on request only, while the
        // values are written on every filling call.
        if (writeStructure) {
            j->ColumnIndices()[i] = i % n;
            j->RowPointers()[i] = i;
        }
    }
    if (writeStructure) {
        j->RowPointers()[m] = m;
    }
    return m;
}

// Targets rise from 0 in steps of 0.001, so with one parameter their mean is 0.0005 (m - 1):
// 0.4995 for 1000 and 0.5 for 1001. Old points must go too, because tests read them by position.
void Reset(int m) {
    g_targets.assign(static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) {
        g_targets[static_cast<std::size_t>(i)] = 0.001 * i;
    }
    g_evaluated.clear();
    g_sparseCalls = 0;
}

TEST(CztEMinimizer, StatusesBeforeAnyBackEnd) {
    struct Case {
        int parameters;
        int residuals;
        int status;
    };
    // Nothing at all gives 4, residuals without parameters 3, and fewer residuals than parameters
    // 5. Equal counts are enough to run. A refused problem must not reach the residual function
    // even once.
    const Case cases[] = {{0, 0, 4}, {1, 0, 5}, {2, 1, 5}, {0, 1, 3}, {1, 1, 0}, {2, 2, 0}};
    for (const Case& c : cases) {
        Leaves leaves;
        TestClient client;
        Reset(c.residuals);
        CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
        for (int i = 0; i < c.parameters; ++i) {
            minimizer.GetParameterNodes().push_back(leaves.Scalar(1.0));
        }
        for (int i = 0; i < c.residuals; ++i) {
            minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
        }
        EXPECT_EQ(minimizer.Run(), c.status) << c.parameters << " x " << c.residuals;
        EXPECT_EQ(g_evaluated.empty(), c.status != 0);
    }
}

TEST(CztEMinimizer, ParameterAndResidualCountsFollowNodeDimensions) {
    Leaves leaves;
    TestClient client;
    Reset(4);
    CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
    minimizer.GetParameterNodes().push_back(leaves.Scalar(1.0));
    minimizer.GetResidualNodes().push_back(leaves.Pair());
    minimizer.GetResidualNodes().push_back(leaves.Pair());
    EXPECT_EQ(minimizer.Run(), 0);
    EXPECT_EQ(minimizer.GetParameterCount(), 1);
    EXPECT_EQ(minimizer.GetResidualCount(), 4);
}

TEST(CztEMinimizer, SparseBackEndAboveAThousandProducts) {
    // With one parameter the product equals m, so 1000 stays on the dense back end and 1001 is the
    // first size to go to the sparse one. Both runs are given OffsetsJacobian; only the size
    // differs.
    for (int m : {1000, 1001}) {
        Leaves leaves;
        TestClient client;
        Reset(m);
        CztEMinimizer minimizer(&client, Offsets, OffsetsJacobian, CztBlockDescription{{1}, {}, 0, 1, false},
                                nullptr);
        minimizer.GetParameterNodes().push_back(leaves.Scalar(1.0));
        for (int i = 0; i < m; ++i) {
            minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
        }
        EXPECT_EQ(minimizer.Run(), 0);
        EXPECT_EQ(g_sparseCalls > 0, m == 1001) << m;
        // Either way the least-squares answer is the mean target (the sparse back end stops short of
        // a last step that changes the cost by less than 1e-8 of it).
        EXPECT_NEAR(g_evaluated.back()[0], 0.0005 * (m - 1), 1e-8) << m;
    }
}

TEST(CztEMinimizer, IterationLimitOneDeliversTheCovarianceOnce) {
    struct Case {
        int limit;
        bool sparse;
        int deliveries;
    };
    // Of the limits tried, only 1 delivers a covariance; 2 and 200 give none. Whether
    // OffsetsJacobian is passed decides which scaling is expected below.
    for (const Case& c : {Case{1, false, 1}, Case{1, true, 1}, Case{200, false, 0}, Case{2, true, 0}}) {
        Leaves leaves;
        TestClient client;
        Reset(6);
        CztEMinimizer minimizer(&client, Offsets, c.sparse ? OffsetsJacobian : nullptr,
                                CztBlockDescription{{2}, {}, 0, 1, false}, nullptr);
        minimizer.SetIterationLimit(c.limit);
        minimizer.GetParameterNodes().push_back(leaves.Scalar(0.0));
        minimizer.GetParameterNodes().push_back(leaves.Scalar(0.0));
        for (int i = 0; i < 6; ++i) {
            minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
        }
        EXPECT_EQ(minimizer.Run(), 0);
        EXPECT_EQ(client.covariances, c.deliveries) << c.limit << (c.sparse ? " sparse" : " dense");
        if (c.deliveries == 1) {
            // A wrong size ends the test here, before the elements are indexed. J^T J is diag(3,
            // 3), so its inverse has 1/3 on the diagonal and 0 at index 1.
            ASSERT_EQ(client.covariance.size(), 4u);
            // Each parameter is seen by three unit rows and nothing else.
            const double scale = c.sparse ? 1.0 : 0.0;
            EXPECT_NEAR(client.covariance[1], 0.0, 1e-12);
            if (c.sparse) {
                EXPECT_NEAR(client.covariance[0], scale / 3.0, 1e-12); // (J^T J)^-1
            } else {
                // This form carries the residual variance. At the solution each parameter's
                // residuals are 0.002, 0 and -0.002, so s = 1.6e-5, s / (6 - 2) = 4e-6 and the
                // entry is about 1.3e-6; only its sign is checked.
                EXPECT_GT(client.covariance[0], 0.0); // s / (m - n) (J^T J)^-1
            }
        }
    }
}

TEST(CztEMinimizer, DenseStepHookKeepsTrialsInsideTheBounds) {
    // Both modes get the same range, but only mode 2 applies it. The full step from 0.9 leads to
    // the target 1.4, and mode 2 cuts it to 1.0, the best value allowed.
    for (int mode : {0, 2}) {
        Leaves leaves;
        TestClient client;
        g_targets = {1.4};
        g_evaluated.clear();
        CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
        minimizer.m_nMode = mode;
        CztENode* leaf = leaves.Scalar(0.9);
        client.ranges[leaf] = {0.0, 1.0};
        minimizer.GetParameterNodes().push_back(leaf);
        minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
        EXPECT_EQ(minimizer.Run(), 0);
        // Start, finite-difference point, then the first trial 0.9 - p with p = -0.5.
        ASSERT_GE(g_evaluated.size(), 3u);
        EXPECT_NEAR(g_evaluated[2][0], mode == 2 ? 1.0 : 1.4, 1e-9);
        if (mode == 2) {
            // Trials stay at the bound; only the finite-difference points (x + 1.5e-8) pass it.
            for (std::size_t i = 2; i < g_evaluated.size(); ++i) {
                EXPECT_LE(g_evaluated[i][0], 1.0 + 1e-7);
            }
            EXPECT_NEAR(g_evaluated.back()[0], 1.0, 1e-12);
        }
    }
}

TEST(CztEMinimizer, SparseStepHookClampsToTheBounds) {
    Leaves leaves;
    TestClient client;
    Reset(1001); // the unbounded answer is 0.5
    CztEMinimizer minimizer(&client, Offsets, OffsetsJacobian, CztBlockDescription{{1}, {}, 0, 1, false},
                            nullptr);
    CztENode* leaf = leaves.Scalar(0.05);
    client.ranges[leaf] = {0.0, 0.2};
    minimizer.GetParameterNodes().push_back(leaf);
    for (int i = 0; i < 1001; ++i) {
        minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
    }
    EXPECT_EQ(minimizer.Run(), 0);
    // Without this the bound checks could pass on the dense back end.
    ASSERT_GT(g_sparseCalls, 0);
    // Every point counts here, the first included: the Jacobian is supplied, so no
    // finite-difference point passes the bound and the tolerance can be at rounding level.
    for (const std::vector<double>& x : g_evaluated) {
        EXPECT_LE(x[0], 0.2 + 1e-15);
    }
    EXPECT_NEAR(g_evaluated.back()[0], 0.2, 1e-12);
}

TEST(CztEMinimizer, DenseStepHookWithoutBoundsLeavesStepsAlone) {
    Leaves leaves;
    TestClient client;
    g_targets = {1.4};
    // No range is registered, so mode 2 must take the same full step as mode 0.
    for (int mode : {0, 2}) {
        g_evaluated.clear();
        CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
        minimizer.m_nMode = mode;
        minimizer.GetParameterNodes().push_back(leaves.Scalar(0.9));
        minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
        EXPECT_EQ(minimizer.Run(), 0);
        ASSERT_GE(g_evaluated.size(), 3u);
        EXPECT_NEAR(g_evaluated[2][0], 1.4, 1e-9);
    }
}

TEST(CztEMinimizer, StopRequestInTheFirstReportKeepsRunningAndRefreshesTheSnapshot) {
    Leaves leaves;
    TestClient client;
    client.stopAtFirstReport = true;
    // Parameter 0 takes the targets 1 and 4 and parameter 1 takes 2, so the solution is (2.5, 2).
    g_targets = {1.0, 2.0, 4.0};
    g_evaluated.clear();
    CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
    minimizer.GetParameterNodes().push_back(leaves.Scalar(10.0));
    minimizer.GetParameterNodes().push_back(leaves.Scalar(-3.0));
    for (int i = 0; i < 3; ++i) {
        minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
    }
    // The request shows in the status, 1 instead of 0, while reports go on and the solution is
    // still reached.
    EXPECT_EQ(minimizer.Run(), 1);
    EXPECT_GT(client.reports, 1);
    EXPECT_EQ(minimizer.GetSavedParameters(), client.lastX);
    EXPECT_EQ(minimizer.GetSavedResiduals(), client.lastF);
    // The last report is MINPACK's final one, at the solution.
    EXPECT_NEAR(client.lastX[0], 2.5, 1e-6);
}

TEST(CztEMinimizer, DenseBackEndPastTheMemoryCapIsRefused) {
    Leaves leaves;
    TestClient client;
    Reset(10);
    // Ten doubles need 80 bytes against a cap of 64. The cap is set by a free function and not per
    // minimiser, so the old one is put back before the checks.
    const std::size_t previous = ZtSetMinimizerMemoryCap(64); // ten doubles do not fit
    CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
    minimizer.GetParameterNodes().push_back(leaves.Scalar(1.0));
    for (int i = 0; i < 10; ++i) {
        minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
    }
    testing::internal::CaptureStderr();
    const int status = minimizer.Run();
    const std::string err = testing::internal::GetCapturedStderr();
    ZtSetMinimizerMemoryCap(previous);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(err, "kilvo.calibration: **Warning**: CztEMinimizer::Run() : not enough memory \n");
    EXPECT_TRUE(g_evaluated.empty());
}

TEST(CztEMinimizer, OtherModesLeaveXAndStillEvaluateOnce) {
    Leaves leaves;
    TestClient client;
    g_targets = {5.0};
    g_evaluated.clear();
    CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
    // In mode 1 no step is taken: the start 0.5 stays although the target is 5, and the status is
    // still 0.
    minimizer.m_nMode = 1;
    minimizer.GetParameterNodes().push_back(leaves.Scalar(0.5));
    minimizer.GetResidualNodes().push_back(leaves.Scalar(0.0));
    EXPECT_EQ(minimizer.Run(), 0);
    ASSERT_EQ(g_evaluated.size(), 1u);
    EXPECT_EQ(g_evaluated[0][0], 0.5);
}

TEST(CztEMinimizer, SelfPrintListsCellsAndValues) {
    Leaves leaves;
    TestClient client;
    CztEMinimizer minimizer(&client, Offsets, nullptr, CztBlockDescription{}, nullptr);
    // Cells count nodes, so the pair is one cell. Run has not been called, and the value counts
    // are expected to be 0.
    CztENode* p = leaves.Scalar(0.0);
    CztENode* r = leaves.Pair();
    minimizer.GetParameterNodes().push_back(p);
    minimizer.GetResidualNodes().push_back(r);
    std::ostringstream out;
    minimizer.SelfPrint(out, 0);
    std::ostringstream expected;
    expected << "Input: 1cells, 0values\nResiduals: 1cells, 0values\n  -- Inputs : "
             << static_cast<const void*>(p) << " \n  -- Residuals : " << static_cast<const void*>(r) << " \n";
    EXPECT_EQ(out.str(), expected.str());
    EXPECT_STREQ(minimizer.GetClassName(), "CztEMinimizer");
    EXPECT_EQ(client.minimizer, &minimizer);
}

} // namespace
