#include "qdagent.h"

QDAgent gAgent;
