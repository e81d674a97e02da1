#pragma once

// The C side of the stand-in kernel (SgShimHooks.c) calls these; SgShim.cpp answers them.
#ifdef __cplusplus
extern "C" {
#endif

// The stand-in folder (PICTORIN_SG_SHIM_ROOT), or null when the shim stays out of the way.
const char* pictorin_sg_shim_root(void);
// Lays out the stand-in files and loads the emulated bus, once; before the first mapped path is used.
void pictorin_sg_shim_prepare(void);
// A descriptor just opened for a device node: from now on its ioctls are the device's.
void pictorin_sg_shim_opened(int fd, int node);
void pictorin_sg_shim_closed(int fd);
// Whether the descriptor is one of the stand-in devices; then *answer is the ioctl's (0, or -errno).
int pictorin_sg_shim_ioctl(int fd, unsigned long request, void* argument, int* answer);

#ifdef __cplusplus
}
#endif
