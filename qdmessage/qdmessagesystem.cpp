#include "qdmessagesystem.h"

QDMessageSystem* gMessageSystem = nullptr;

QDMessageSystem::QDMessageSystem(std::int32_t port) : mPort(port)
{
}
