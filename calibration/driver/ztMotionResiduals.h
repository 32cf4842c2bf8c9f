#pragma once

#include "numerics/geometry/ztMatrix33.h"
#include "numerics/geometry/ztVect.h"

#include <map>
#include <vector>

// 2D motion models between the observations of two frames: 0 translation, 1 similarity, 2 affine,
// 3 homography. Each fit maps the first positions onto the second ones; false when the pairs do
// not determine the model.
bool ZtFitTranslation2D(const std::vector<CztVect2<double>>& first,
                        const std::vector<CztVect2<double>>& second, CztMatrix33& model);
bool ZtFitAffine2D(const std::vector<CztVect2<double>>& first, const std::vector<CztVect2<double>>& second,
                   CztMatrix33& model);
bool ZtFitHomography2D(const std::vector<CztVect2<double>>& first,
                       const std::vector<CztVect2<double>>& second, CztMatrix33& model);

// Track -> (mapped A - B) for the tracks both frames observe; empty when the fit fails.
std::map<int, CztVect2<double>> ZtMotionResiduals(const std::map<int, CztVect2<double>>& a,
                                                  const std::map<int, CztVect2<double>>& b, int model);
// The sums of dx^2 and dy^2 over the residuals.
void ZtMotionResidualEnergy(const std::map<int, CztVect2<double>>& a,
                            const std::map<int, CztVect2<double>>& b, int model, double& ex, double& ey);
