// The two renderings of d88info's walk.

#ifndef TOOL_D88INFO_RENDER_H_
#define TOOL_D88INFO_RENDER_H_

#include "tool/d88info_walk.h"

namespace d88info {

// The listing for people.
extern const Renderer kListingRenderer;

// One JSON document, the schema the README gives.
extern const Renderer kJsonRenderer;

}  // namespace d88info

#endif  // TOOL_D88INFO_RENDER_H_
