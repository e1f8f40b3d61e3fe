#ifndef QD_QDMORTICIAN_H
#define QD_QDMORTICIAN_H

#include <list>

// Base of objects whose deletion is deferred to a known point of the main
// loop: die() marks the object dead and queues it, updateClass() deletes the
// queue. Main thread only.
class QDMortician
{
public:
    QDMortician() = default;
    // Removes the object from the queue, so a dead object may also be deleted
    // directly.
    virtual ~QDMortician();
    QDMortician(const QDMortician&) = delete;
    QDMortician& operator=(const QDMortician&) = delete;

    void die();
    bool isDead() const { return mIsDead; }

    // Deletes every queued object in order of death, including objects that
    // die meanwhile.
    static void updateClass();
    // When set, die() deletes at once.
    static void setZealous(bool b) { sDestroyImmediate = b; }
    static std::size_t graveyardCount() { return sGraveyard.size(); }

private:
    bool mIsDead = false;

    static std::list<QDMortician*> sGraveyard;
    static bool sDestroyImmediate;
};

#endif
