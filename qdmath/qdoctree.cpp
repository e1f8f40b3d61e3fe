/*
 * Gives the two shared octree tuning values their single definition.
 */
#include "qdoctree.h"

std::uint32_t gOctreeMaxCapacity = 0;
float gOctreeMinSize = 0.f;
