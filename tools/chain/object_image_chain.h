// The chain in memory, as tools/scripts/prepare_chain.sh runs its programs: meshinfo's scale,
// the converter and the packer on a .3ds. The page's own module makes the sample's object image
// with it, the model module every given model's, in the page's worker; the thumbnails and
// the gallery every model of theirs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxl::chain {

// The object image ("test.kvx") of `model`, a .3ds file named `name`, with the lines the page
// shows of it added to `log`; throws ToolError with what the page shows.
std::vector<std::uint8_t> object_image_from_3ds(const std::string& name,
                                                const std::vector<std::uint8_t>& model,
                                                std::string& log);

}  // namespace kxl::chain
