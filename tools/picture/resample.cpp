// Separable triangle-filter resampling in linear light.
#include "tools/picture/resample.h"

#include <algorithm>
#include <cmath>

#include "tools/picture/linear_light.h"

namespace kxl {
namespace {

// The source samples and weights that make one output sample along one axis.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> build_taps(std::size_t source, std::size_t target) {
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  // At least one source pixel either side, so enlarging interpolates between neighbours.
  const double radius = std::max(1.0, scale);
  const double last = static_cast<double>(source - 1);
  std::vector<Taps> all(target);
  for (std::size_t i = 0; i < target; ++i) {
    // Pixel centres line up: output pixel i covers source [i, i + 1) * scale.
    const double centre = (static_cast<double>(i) + 0.5) * scale - 0.5;
    const double low = std::clamp(std::ceil(centre - radius), 0.0, last);
    const double high = std::clamp(std::floor(centre + radius), 0.0, last);
    std::vector<double> weights;
    double sum = 0.0;
    for (double j = low; j <= high; j += 1.0) {
      const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
      weights.push_back(w);
      sum += w;
    }
    // The nearest source pixel is always within half a pixel of the centre, so sum > 0.
    // Dividing by the sum renormalises the taps cut off at the image's edges.
    all[i].first = static_cast<std::size_t>(low);
    for (const double w : weights) all[i].weights.push_back(static_cast<float>(w / sum));
  }
  return all;
}

}  // namespace

RgbImage fit_to_screen(const RgbImage& image) { return fit_to_square(image, kPictureSide); }

RgbImage fit_to_square(const RgbImage& image, std::size_t target) {
  if (image.width == target && image.height == target) return image;
  const std::size_t side = std::min(image.width, image.height);
  const std::size_t left = (image.width - side) / 2;
  const std::size_t top = (image.height - side) / 2;
  const std::vector<Taps> taps = build_taps(side, target);

  // Horizontal pass, one source row at a time: side rows of `target` linear RGB samples.
  std::vector<float> rows(side * target * 3);
  std::vector<float> source_row(side * 3);
  for (std::size_t y = 0; y < side; ++y) {
    const std::uint8_t* in = image.rgb.data() + ((top + y) * image.width + left) * 3;
    std::transform(in, in + side * 3, source_row.begin(), srgb8_to_linear);
    float* out = rows.data() + y * target * 3;
    for (std::size_t x = 0; x < target; ++x) {
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (std::size_t k = 0; k < taps[x].weights.size(); ++k) {
        const float* sample = source_row.data() + (taps[x].first + k) * 3;
        for (std::size_t c = 0; c < 3; ++c) sum[c] += taps[x].weights[k] * sample[c];
      }
      std::copy_n(sum, 3, out + x * 3);
    }
  }

  // Vertical pass into the result.
  RgbImage result{target, target, std::vector<std::uint8_t>(target * target * 3)};
  std::vector<float> sum(target * 3);
  for (std::size_t y = 0; y < target; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k = 0; k < taps[y].weights.size(); ++k) {
      const float w = taps[y].weights[k];
      const float* row = rows.data() + (taps[y].first + k) * target * 3;
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * row[i];
    }
    std::transform(sum.begin(), sum.end(),
                   result.rgb.begin() + static_cast<std::ptrdiff_t>(y * target * 3),
                   linear_to_srgb8);
  }
  return result;
}

}  // namespace kxl
