#pragma once
// The interface font: Inter, the closest well-kept match for the Mac's system font, with real
// semibold weights. Falls back to the platform's font when it is not installed.

namespace vantel::InterfaceFont {

// Makes Inter the application's font; false when it is not installed.
bool install();

}  // namespace vantel::InterfaceFont
