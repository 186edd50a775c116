#include "eccalign.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ORVIK {
namespace ALGORITHM {

namespace {

constexpr int kSmoothing = 5;

cv::Mat smoothed(const cv::Mat &lum)
{
    cv::Mat out;
    cv::GaussianBlur(lum, out, cv::Size(kSmoothing, kSmoothing), 0, 0);
    return out;
}

// The smoothed moving image and its central-difference gradients, one pixel
// of three floats (value, d/dx, d/dy), so a bilinear sample reads one place.
cv::Mat movingPlanes(const cv::Mat &movingLum)
{
    const cv::Mat image = smoothed(movingLum);
    const cv::Mat dx = (cv::Mat_<float>(1, 3) << -0.5f, 0.f, 0.5f);
    cv::Mat gx, gy;
    cv::filter2D(image, gx, -1, dx);
    cv::filter2D(image, gy, -1, dx.t());
    cv::Mat planes;
    cv::merge(std::vector<cv::Mat>{image, gx, gy}, planes);
    return planes;
}

// Sums of one step over the pixels whose warped position lies inside the
// moving image. With the Jacobian J = (gx x, gy x, gx y, gy y, gx, gy) of a
// pixel (x, y), t the template and w the warped image.
struct StepSums
{
    double n = 0, t = 0, tt = 0, w = 0, ww = 0, tw = 0;
    cv::Matx66d jj;               // sum of J J^T
    cv::Vec6d j, jt, jw;          // sums of J, J t, J w
};

// Row sums by powers of x: products of the gradients (gx gx, gx gy, gy gy)
// times 1, x, x^2, and gx, gy times 1 and x alone, with t and with w.
struct RowSums
{
    double n = 0, t = 0, tt = 0, w = 0, ww = 0, tw = 0;
    double gg[3][3] = {}; // [pair][power]
    double g[2][2] = {};  // [gx/gy][power]
    double gt[2][2] = {};
    double gw[2][2] = {};
};

// Adds a row at height y: J's entries are g_i c_k with c = (x, y, 1), entry
// index 2 k + i.
void addRow(const RowSums &r, double y, StepSums *s)
{
    s->n += r.n;
    s->t += r.t;
    s->tt += r.tt;
    s->w += r.w;
    s->ww += r.ww;
    s->tw += r.tw;
    // Sum over the row of c_k c_l (times the g product) as x powers times y powers.
    auto cc = [&](const double *byPower, int k, int l) {
        const int xs = (k == 0) + (l == 0), ys = (k == 1) + (l == 1);
        return byPower[xs] * (ys == 0 ? 1.0 : ys == 1 ? y : y * y);
    };
    auto c1 = [&](const double *byPower, int k) {
        return k == 0 ? byPower[1] : k == 1 ? byPower[0] * y : byPower[0];
    };
    static const int pair[2][2] = {{0, 1}, {1, 2}};
    for (int a = 0; a < 6; ++a) {
        const int ka = a / 2, ia = a % 2;
        for (int b = a; b < 6; ++b) {
            const int kb = b / 2, ib = b % 2;
            s->jj(a, b) += cc(r.gg[pair[ia][ib]], ka, kb);
        }
        s->j[a] += c1(r.g[ia], ka);
        s->jt[a] += c1(r.gt[ia], ka);
        s->jw[a] += c1(r.gw[ia], ka);
    }
}

// The x for which 0 <= a x + b <= limit, within [*lo, *hi].
void clipRange(double a, double b, double limit, double *lo, double *hi)
{
    if (std::abs(a) < 1e-12) {
        if (!(b >= 0 && b <= limit))
            *hi = *lo - 1;
        return;
    }
    double x0 = -b / a, x1 = (limit - b) / a;
    if (x0 > x1)
        std::swap(x0, x1);
    *lo = std::max(*lo, x0);
    *hi = std::min(*hi, x1);
}

// Intensities are summed less an offset: the correlation is blind to it, and
// the float row sums keep more of their digits.
constexpr float kOffset = 128.f;

// The row's sums over [x0, x1): t the template row, w, gx, gy the warped
// moving image and gradients.
RowSums rowSums(const float *t, const float *w, const float *gx, const float *gy, int x0, int x1)
{
    float st = 0, stt = 0, sw = 0, sww = 0, stw = 0;
    float g[2][2] = {}, gt[2][2] = {}, gw[2][2] = {};
    for (int x = x0; x < x1; ++x) {
        const float it = t[x] - kOffset, iw = w[x], fx = float(x);
        const float grad[2] = {gx[x], gy[x]};
        st += it;
        stt += it * it;
        sw += iw;
        sww += iw * iw;
        stw += it * iw;
        for (int i = 0; i < 2; ++i) {
            g[i][0] += grad[i];
            g[i][1] += grad[i] * fx;
            gt[i][0] += grad[i] * it;
            gt[i][1] += grad[i] * it * fx;
            gw[i][0] += grad[i] * iw;
            gw[i][1] += grad[i] * iw * fx;
        }
    }
    float q[3][3] = {};
    for (int x = x0; x < x1; ++x) {
        const float ax = gx[x], ay = gy[x], fx = float(x);
        const float pairs[3] = {ax * ax, ax * ay, ay * ay};
        for (int i = 0; i < 3; ++i) {
            q[i][0] += pairs[i];
            q[i][1] += pairs[i] * fx;
            q[i][2] += pairs[i] * fx * fx;
        }
    }
    RowSums r;
    r.n = x1 - x0;
    r.t = st;
    r.tt = stt;
    r.w = sw;
    r.ww = sww;
    r.tw = stw;
    for (int i = 0; i < 3; ++i)
        for (int p = 0; p < 3; ++p)
            r.gg[i][p] = q[i][p];
    for (int i = 0; i < 2; ++i)
        for (int p = 0; p < 2; ++p) {
            r.g[i][p] = g[i][p];
            r.gt[i][p] = gt[i][p];
            r.gw[i][p] = gw[i][p];
        }
    return r;
}

StepSums stepSums(const cv::Mat &templ, const cv::Mat &planes, const cv::Matx23d &m)
{
    StepSums s;
    const int w = planes.cols, h = planes.rows;
    const double xMax = w - 1, yMax = h - 1;
    std::vector<float> rows(size_t(templ.cols) * 3);
    float *rw = rows.data(), *rgx = rw + templ.cols, *rgy = rgx + templ.cols;
    for (int y = 0; y < templ.rows; ++y) {
        // The pixels whose warped position lies inside the moving image.
        double lo = 0, hi = templ.cols - 1;
        clipRange(m(0, 0), m(0, 1) * y + m(0, 2), xMax, &lo, &hi);
        clipRange(m(1, 0), m(1, 1) * y + m(1, 2), yMax, &lo, &hi);
        const int x0 = int(std::ceil(lo)), x1 = int(std::floor(hi)) + 1;
        if (x1 <= x0)
            continue;
        for (int x = x0; x < x1; ++x) {
            const double xs = std::clamp(m(0, 0) * x + m(0, 1) * y + m(0, 2), 0.0, xMax);
            const double ys = std::clamp(m(1, 0) * x + m(1, 1) * y + m(1, 2), 0.0, yMax);
            const int ix = std::min(int(xs), w - 2), iy = std::min(int(ys), h - 2);
            const float fx = float(xs - ix), fy = float(ys - iy);
            const float *p0 = planes.ptr<float>(iy) + 3 * ix, *p1 = planes.ptr<float>(iy + 1) + 3 * ix;
            float v[3];
            for (int c = 0; c < 3; ++c) {
                const float top = p0[c] + fx * (p0[c + 3] - p0[c]);
                const float bottom = p1[c] + fx * (p1[c + 3] - p1[c]);
                v[c] = top + fy * (bottom - top);
            }
            rw[x] = v[0] - kOffset;
            rgx[x] = v[1];
            rgy[x] = v[2];
        }
        addRow(rowSums(templ.ptr<float>(y), rw, rgx, rgy, x0, x1), y, &s);
    }
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < a; ++b)
            s.jj(a, b) = s.jj(b, a);
    return s;
}

} // namespace

EccTemplate::EccTemplate(const cv::Mat &lum)
    : m_template(smoothed(lum))
{
}

bool EccTemplate::refine(const cv::Mat &movingLum, int iterations, double eps, cv::Matx23d *warp) const
{
    if (movingLum.size() != m_template.size() || m_template.cols < 2 || m_template.rows < 2)
        return false;
    const cv::Mat planes = movingPlanes(movingLum);
    cv::Matx23d m = *warp;
    double rho = -1, lastRho = -eps;
    for (int i = 1; i <= iterations && std::abs(rho - lastRho) >= eps; ++i) {
        const StepSums s = stepSums(m_template, planes, m);
        if (s.n < 1)
            return false;
        const double meanT = s.t / s.n, meanW = s.w / s.n;
        const double normT2 = s.tt - s.n * meanT * meanT, normW2 = s.ww - s.n * meanW * meanW;
        const double correlation = s.tw - s.n * meanT * meanW;
        lastRho = rho;
        rho = correlation / std::sqrt(normT2 * normW2);
        if (!std::isfinite(rho))
            return false;
        // Projections of the zero-mean warped image and template on J.
        const cv::Vec6d imageProjection = s.jw - meanW * s.j;
        const cv::Vec6d templateProjection = s.jt - meanT * s.j;
        cv::Matx66d inverse;
        if (cv::invert(s.jj, inverse, cv::DECOMP_LU) == 0)
            return false;
        const cv::Vec6d imageHessian = inverse * imageProjection;
        const double lambdaN = normW2 - imageProjection.dot(imageHessian);
        const double lambdaD = correlation - templateProjection.dot(imageHessian);
        if (!(lambdaD > 0))
            return false;
        const double lambda = lambdaN / lambdaD;
        const cv::Vec6d delta = inverse * (lambda * templateProjection - imageProjection);
        if (!cv::checkRange(cv::Mat(delta, false)))
            return false;
        m(0, 0) += delta[0];
        m(1, 0) += delta[1];
        m(0, 1) += delta[2];
        m(1, 1) += delta[3];
        m(0, 2) += delta[4];
        m(1, 2) += delta[5];
    }
    *warp = m;
    return true;
}

} // namespace ALGORITHM
} // namespace ORVIK
