/*
 * Dying objects wait in one shared list; each destructor unlinks its own object, which is what
 * moves the loop in updateClass forward.
 */
#include "qdmortician.h"

std::list<QDMortician*> QDMortician::sGraveyard;
bool QDMortician::sDestroyImmediate = false;

QDMortician::~QDMortician()
{
    sGraveyard.remove(this);
}

void QDMortician::die()
{
    if (sDestroyImmediate)
    {
        mIsDead = true;
        delete this;
        return;
    }
    if (mIsDead)
        return;
    mIsDead = true;
    sGraveyard.push_back(this);
}

void QDMortician::updateClass()
{
    while (!sGraveyard.empty())
        delete sGraveyard.front();
}
