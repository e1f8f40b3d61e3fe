#ifndef QD_QDMATHSD_H
#define QD_QDMATHSD_H

#include "qdcolor4.h"
#include "qdquaternion.h"
#include "qdsd.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

// Math values in structured data: an array of reals, one per component, in
// component order. The readers take the value from the elements at
// start_index onwards; a missing element reads as 0, and neither the length
// nor the type of the array is checked.

QDSD qd_sd_from_vector3(const QDVector3& vec);
QDVector3 qd_vector3_from_sd(const QDSD& sd, int start_index = 0);

QDSD qd_sd_from_vector4(const QDVector4& vec);
QDVector4 qd_vector4_from_sd(const QDSD& sd, int start_index = 0);

QDSD qd_sd_from_vector3d(const QDVector3d& vec);
QDVector3d qd_vector3d_from_sd(const QDSD& sd, int start_index = 0);

QDSD qd_sd_from_quaternion(const QDQuaternion& quat);
// Elements 0 to 3, not normalised.
QDQuaternion qd_quaternion_from_sd(const QDSD& sd);

QDSD qd_sd_from_color4(const QDColor4& c);

#endif
