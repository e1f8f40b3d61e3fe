/*
 * Sorts elements into nested cubes by position and radius, so that large elements tend to sit in
 * large nodes and small ones deeper down. An insertion enters at QDOctreeRoot, which grows until
 * the element fits; getNodeAt then finds the nearest existing node, and the node's insert stores
 * the element or adds a child and passes it on. A stored element carries its slot as its bin
 * index, with -1 for not stored, and that index must match the node's list for quick removal.
 * Removing the last element of a childless node deletes the node and any ancestors this leaves
 * empty. Listeners hear of these changes, and travelers walk the resulting tree.
 */
#ifndef QD_QDOCTREE_H
#define QD_QDOCTREE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qderror.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdvector4a.h"

// Tuning shared by every octree of the program: how many elements a node
// holds before new ones go to its children, and the smallest half-size a node
// is split to. The application copies them from its settings; both are 0
// until then.
extern std::uint32_t gOctreeMaxCapacity;
extern float gOctreeMinSize;

// Declared ahead because the listener interfaces take pointers to both node types.
template <class T> class QDTreeNode;
template <class T> class QDOctreeNode;

// Observer of a tree node; the node keeps its listeners alive.
template <class T> class QDTreeListener : public QDRefCount
{
public:
    // For an octree node this comes after the element is in the list and has its bin index.
    virtual void handleInsertion(const QDTreeNode<T>* node, T* data) = 0;
    // For an octree node the element has already left the list and has bin index -1, but the node
    // still exists, even if it is deleted next.
    virtual void handleRemoval(const QDTreeNode<T>* node, T* data) = 0;
    // Sent from the octree node's destructor, so the pointer must not be kept after the call.
    virtual void handleDestruction(const QDTreeNode<T>* node) = 0;
    virtual void handleStateChange(const QDTreeNode<T>* node) = 0;

protected:
    ~QDTreeListener() override = default;
};

template <class T> class QDOctreeListener : public QDTreeListener<T>
{
public:
    // For a child made by an insertion this comes before its first element, so a listener attached
    // to the child here is told of that element too.
    virtual void handleChildAddition(const QDOctreeNode<T>* parent, QDOctreeNode<T>* child) = 0;
    // The child is still intact during this call and is deleted right after it.
    virtual void handleChildRemoval(const QDOctreeNode<T>* parent, const QDOctreeNode<T>* child) = 0;

protected:
    ~QDOctreeListener() override = default;
};

// The listener-carrying base of tree nodes.
template <class T> class QDTreeNode
{
public:
    using listener_t = QDTreeListener<T>;

    QDTreeNode() = default;
    QDTreeNode(const QDTreeNode&) = delete;
    QDTreeNode& operator=(const QDTreeNode&) = delete;
    virtual ~QDTreeNode() = default;

    // Only notifies; storing the element is up to the derived class, which calls this once its own
    // list is up to date.
    virtual bool insert(T* data)
    {
        for (std::uint32_t i = 0; i < getListenerCount(); ++i)
        {
            mListeners[i]->handleInsertion(this, data);
        }
        return true;
    }

    virtual bool remove(T*) { return true; }

    virtual void notifyRemoval(T* data)
    {
        for (std::uint32_t i = 0; i < getListenerCount(); ++i)
        {
            mListeners[i]->handleRemoval(this, data);
        }
    }

    virtual std::uint32_t getListenerCount() const { return static_cast<std::uint32_t>(mListeners.size()); }

    virtual listener_t* getListener(std::uint32_t index) const
    {
        return index < mListeners.size() ? mListeners[index].get() : nullptr;
    }

    // There is no check for duplicates, so a listener added twice is notified twice.
    virtual void addListener(listener_t* listener) { mListeners.emplace_back(listener); }

protected:
    // Releases the listeners, last first.
    void releaseListeners()
    {
        while (!mListeners.empty())
        {
            mListeners.pop_back();
        }
    }

    std::vector<QDPointer<listener_t>> mListeners;
};

// A node of a loose octree. Elements are placed by their position group and
// bin radius (T provides getPositionGroup, getBinRadius, getBinIndex and
// setBinIndex); the tree never owns them.
template <class T> class alignas(16) QDOctreeNode : public QDTreeNode<T>
{
public:
    using BaseType = QDTreeNode<T>;
    using oct_node = QDOctreeNode<T>;
    using oct_listener = QDOctreeListener<T>;
    using element_list = std::vector<T*>;

    // Marks a free octant in mChildMap and also serves as the octant of a node that fills none,
    // such as a root.
    static constexpr std::uint8_t NO_CHILD_NODES = 255;

    QDOctreeNode(const QDVector4a& center, const QDVector4a& size, oct_node* parent,
                 std::uint8_t octant = NO_CHILD_NODES)
        : mCenter(center), mSize(size), mParent(parent), mOctant(octant)
    {
        updateMinMax();
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            mChild[i] = nullptr;
            mChildMap[i] = NO_CHILD_NODES;
        }
    }

    ~QDOctreeNode() override
    {
        // Listeners are told while elements and children are still in place; only afterwards are
        // the references to them dropped.
        for (std::uint32_t i = 0; i < this->getListenerCount(); ++i)
        {
            this->mListeners[i]->handleDestruction(this);
        }
        this->releaseListeners();
        for (T* data : mData)
        {
            // The elements outlive the node. With -1 they can be inserted again, since insert
            // refuses any other index.
            data->setBinIndex(-1);
        }
        mData.clear();
        destroy();
    }

    const QDVector4a& getCenter() const { return mCenter; }
    const QDVector4a& getSize() const { return mSize; }
    const QDVector4a& getMin() const { return mMin; }
    const QDVector4a& getMax() const { return mMax; }
    oct_node* getParent() const { return mParent; }
    std::uint8_t getOctant() const { return mOctant; }
    std::uint32_t getChildCount() const { return mChildCount; }
    // The index is a slot in the packed child list, below getChildCount, and not an octant;
    // getChildMapEntry gives the slot for an octant.
    oct_node* getChild(std::uint32_t index) const { return mChild[index]; }
    std::uint8_t getChildMapEntry(std::uint32_t octant) const { return mChildMap[octant]; }
    std::uint32_t getElementCount() const { return static_cast<std::uint32_t>(mData.size()); }
    bool isEmpty() const { return mData.empty(); }
    const element_list& getData() const { return mData; }
    oct_listener* getOctListener(std::uint32_t index) const
    {
        // The cast is unchecked, so a listener added to an octree node has to be a
        // QDOctreeListener.
        return static_cast<oct_listener*>(this->getListener(index));
    }

    oct_node* getOctParent() const { return mParent; }

    // Changes this node's bounds only; children, their octants and stored elements stay as they
    // are.
    void setCenter(const QDVector4a& center)
    {
        mCenter = center;
        updateMinMax();
    }
    void setSize(const QDVector4a& size)
    {
        mSize = size;
        updateMinMax();
    }

    // Octant of a position relative to this node's centre: bit 0 for x, 1 for
    // y, 2 for z, set on the upper side.
    std::uint8_t getOctant(const QDVector4a& pos) const
    {
        // A coordinate equal to the centre counts as the lower side. Around centre (0, 0, 0) the
        // position (3, -1, 2) sets bits 0 and 2, which is octant 5.
        return static_cast<std::uint8_t>(mCenter.lessThanMask(pos) & 0x7);
    }

    // min < pos <= max on x, y and z.
    bool isInside(const QDVector4a& pos) const
    {
        // Leaving out the lower bound means that a position on the face between two cubes belongs
        // to the lower one alone, in agreement with getOctant. The mask drops the fourth lane.
        return (mMin.lessThanMask(pos) & 0x7) == 0x7 && (pos.greaterThanMask(mMax) & 0x7) == 0;
    }

    // Whether elements of this bin radius belong at this node's level.
    bool contains(float radius) const
    {
        if (!mParent)
        {
            return false;
        }
        const float size = mSize[0];
        // Half-size 8 takes radii above 8 and up to 16, so halving the cube moves to the next band
        // of radii. Once both values are at or below the minimum size, the band no longer matters.
        return (radius <= gOctreeMinSize && size <= gOctreeMinSize) || (radius <= size * 2.f && radius > size);
    }

    // The node at or near this one that an element of the position and
    // radius belongs to: climbs while this node cannot take it, then follows
    // the octants down.
    oct_node* getNodeAt(const QDVector4a& pos, float radius)
    {
        oct_node* node = this;
        for (;;)
        {
            if (radius <= node->mSize[0] * 2.f && node->isInside(pos))
            {
                break;
            }
            // The climb can end at a node that does not hold the position, so a caller has to test
            // isInside on the result.
            if (!node->mParent || node->contains(radius) ||
                (radius <= gOctreeMinSize && node->mSize[0] <= gOctreeMinSize))
            {
                return node;
            }
            node = node->mParent;
        }
        for (;;)
        {
            const std::uint8_t index = node->mChildMap[node->getOctant(pos)];
            // With radius 5 the walk goes from half-size 16 through 8 to 4 and stops there,
            // because 4 is less than 5. A missing child ends it earlier.
            if (index == NO_CHILD_NODES || !(node->mSize[0] >= radius))
            {
                return node;
            }
            node = node->mChild[index];
        }
    }

    oct_node* getRoot()
    {
        oct_node* node = this;
        while (node->mParent)
        {
            node = node->mParent;
        }
        return node;
    }

    // True means stored in this very node. False also covers an element passed to a child or to
    // the root, so it does not signal failure.
    bool insert(T* data) override
    {
        // An index other than -1 means that the element is already in a node; a second copy would
        // leave one index to describe two slots.
        if (!data || data->getBinIndex() != -1)
        {
            QD_LOG_WARN() << "!!! INVALID ELEMENT ADDED TO OCTREE BRANCH !!!";
            return false;
        }

        const QDVector4a& pos = data->getPositionGroup();
        if (!isInside(pos))
        {
            if (mParent)
            {
                QD_LOG_WARN() << "Octree insertion failed, starting over from root!";
                // An inner node has fixed bounds, whereas the root can grow to cover the position.
                getRoot()->insert(data);
            }
            else
            {
                QD_LOG_WARN() << "Octree insertion failed! Root expansion failed.";
            }
            return false;
        }

        const float radius = data->getBinRadius();
        const float size = mSize[0];
        // An element stays if its radius suits this level and there is room, or if a full parent
        // passed down one too large for this level. With half-size 4, radius 10 and a full parent
        // of half-size 8, the second case stores it here and ends the descent.
        if (((mData.size() < gOctreeMaxCapacity || size <= gOctreeMinSize) && contains(radius)) ||
            (radius > size && mParent && mParent->mData.size() >= gOctreeMaxCapacity))
        {
            storeHere(data);
            return true;
        }

        for (std::uint32_t i = 0; i < mChildCount; ++i)
        {
            if (mChild[i]->isInside(pos))
            {
                mChild[i]->insert(data);
                return false;
            }
        }

        const float half = size * 0.5f;
        float center[3];
        bool tooSmall = true;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float c = mCenter[axis];
            // Equality goes to the lower side, as in getOctant. With centre 0, half-size 8 and
            // position 0, the child's centre is -4 and it covers -8 to 0, including 0.
            center[axis] = c < pos[axis] ? c + half : c - half;
            if (!(std::fabs(center[axis] - c) < gOctreeMinSize))
            {
                tooSmall = false;
            }
        }
        // At the limit of single precision a split cube no longer contains
        // the position; splitting further would never end.
        bool childHolds = half > 0.f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float p = pos[axis];
            if (!(center[axis] - half < p && p <= center[axis] + half))
            {
                childHolds = false;
            }
        }
        // Either condition ends the splitting, and the element is kept here even when the node is
        // already at capacity.
        if (tooSmall || !childHolds)
        {
            storeHere(data);
            return true;
        }

        const QDVector4a childCenter(center[0], center[1], center[2]);
        const QDVector4a childSize(half);
        oct_node* child = new oct_node(childCenter, childSize, this, getOctant(childCenter));
        addChild(child);
        child->insert(data);
        return false;
    }

    bool remove(T* data) override
    {
        const std::int32_t i = data->getBinIndex();
        // The index may refer to a slot in another node's list, so the slot's content is compared
        // before it is trusted.
        if (i >= 0 && static_cast<std::size_t>(i) < mData.size() && mData[i] == data)
        {
            removeAt(static_cast<std::size_t>(i));
            return true;
        }

        const QDVector4a& pos = data->getPositionGroup();
        if (data->getBinRadius() <= mSize[0] * 2.f && isInside(pos))
        {
            // Looks where position and radius would place the element now. That can differ from
            // where it is stored, for example after it moved, which is why a search by address
            // follows.
            oct_node* dest = getNodeAt(pos, data->getBinRadius());
            if (dest != this)
            {
                return dest->remove(data);
            }
        }

        oct_node* root = getRoot();
        QD_LOG_WARN() << "!!! OCTREE REMOVING ELEMENT BY ADDRESS, SEVERE PERFORMANCE PENALTY |||";
        root->removeByAddress(data);
        return true;
    }

    // Finds the element anywhere in this subtree and removes it; true when
    // it was found.
    bool removeByAddress(T* data)
    {
        for (std::size_t i = 0; i < mData.size(); ++i)
        {
            if (mData[i] == data)
            {
                removeAt(i);
                QD_LOG_WARN() << "FOUND!";
                return true;
            }
        }
        for (std::uint32_t i = 0; i < mChildCount; ++i)
        {
            if (mChild[i]->removeByAddress(data))
            {
                // Returns at once, because the removal may have deleted the child and this node
                // with it.
                return true;
            }
        }
        return false;
    }

    void deleteChild(oct_node* child)
    {
        std::uint32_t index = 0;
        while (index < mChildCount && mChild[index] != child)
        {
            ++index;
        }
        if (index == mChildCount)
        {
            QD_LOG_WARN() << "Octree failed to delete requested child.";
            return;
        }

        for (std::uint32_t i = 0; i < this->getListenerCount(); ++i)
        {
            getOctListener(i)->handleChildRemoval(this, child);
        }
        // Frees the whole subtree and sets the bin index of its elements to -1.
        delete child;

        --mChildCount;
        // The last child fills the gap so that the list stays packed: deleting slot 1 of four
        // moves the child in slot 3 there. Its slot has changed, so the octant map is rebuilt.
        mChild[index] = mChild[mChildCount];
        mChild[mChildCount] = nullptr;
        rebuildChildMap();

        // A node left empty has its parent delete it, which can repeat up the tree until a node
        // still in use or without a parent. This node must not be touched afterwards.
        if (mChildCount == 0 && mData.empty() && mParent)
        {
            mParent->deleteChild(this);
        }
    }

    // Deletes every descendant node.
    void destroy()
    {
        for (std::uint32_t i = 0; i < mChildCount; ++i)
        {
            // The child's destructor calls destroy in turn. No handleChildRemoval is sent on this
            // path.
            delete mChild[i];
            mChild[i] = nullptr;
        }
        mChildCount = 0;
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            mChildMap[i] = NO_CHILD_NODES;
        }
    }

    virtual bool isLeaf() const { return mChildCount == 0; }
    virtual bool balance() { return false; }

    // Files a new child under its octant and tells the listeners.
    void addChild(oct_node* child)
    {
        // The count before the increment is the slot the child gets: a third child in octant 5
        // records 2 in mChildMap[5]. The octant must be 0 to 7 and still free.
        mChildMap[child->mOctant] = static_cast<std::uint8_t>(mChildCount);
        mChild[mChildCount++] = child;
        for (std::uint32_t i = 0; i < this->getListenerCount(); ++i)
        {
            getOctListener(i)->handleChildAddition(this, child);
        }
    }

    // Takes over a node as a child without telling any listener.
    void adoptChild(oct_node* child)
    {
        // The child keeps its octant number, so that number must also be right relative to this
        // node's centre.
        child->mParent = this;
        mChildMap[child->mOctant] = static_cast<std::uint8_t>(mChildCount);
        mChild[mChildCount++] = child;
    }

    // Takes over another node's children without telling any listener.
    void adoptChildren(oct_node* from)
    {
        for (std::uint32_t i = 0; i < from->mChildCount; ++i)
        {
            adoptChild(from->mChild[i]);
            // Clearing the slots and the count keeps the former parent's destructor from deleting
            // children it has given away.
            from->mChild[i] = nullptr;
        }
        from->mChildCount = 0;
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            from->mChildMap[i] = NO_CHILD_NODES;
        }
    }

protected:
    // Has to run after each change of centre or size, since isInside reads only these cached
    // corners.
    void updateMinMax()
    {
        mMax.setAdd(mCenter, mSize);
        mMin.setSub(mCenter, mSize);
    }

    void storeHere(T* data)
    {
        // The list size before the push is the slot the element is about to take; listeners are
        // told last, when both agree.
        data->setBinIndex(static_cast<std::int32_t>(mData.size()));
        mData.push_back(data);
        BaseType::insert(data);
    }

    // Removes the entry at a valid slot; an emptied childless node is then
    // deleted by its parent, so the caller must not touch this node after.
    void removeAt(std::size_t i)
    {
        T* data = mData[i];
        data->setBinIndex(-1);
        if (i + 1 != mData.size())
        {
            // The last element fills the gap, so the list needs no shifting but loses its order.
            // Removing slot 1 of four moves the element from slot 3 there and sets its index to 1.
            mData[i] = mData.back();
            mData[i]->setBinIndex(static_cast<std::int32_t>(i));
        }
        mData.pop_back();
        // Must come before the deletion below, which destroys this node and releases its
        // listeners.
        this->notifyRemoval(data);
        if (mData.empty() && mChildCount == 0 && mParent)
        {
            mParent->deleteChild(this);
        }
    }

    void rebuildChildMap()
    {
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            mChildMap[i] = NO_CHILD_NODES;
        }
        for (std::uint32_t i = 0; i < mChildCount; ++i)
        {
            mChildMap[mChild[i]->mOctant] = static_cast<std::uint8_t>(i);
        }
    }

    // Moves the centre by step toward pos on x, y and z (up when centre < pos).
    static QDVector4a stepToward(const QDVector4a& center, const QDVector4a& pos, float step)
    {
        float c[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            c[axis] = center[axis] < pos[axis] ? center[axis] + step : center[axis] - step;
        }
        return QDVector4a(c[0], c[1], c[2]);
    }

    QDVector4a mCenter;
    // Half the edge length on each axis. The level tests read only x, so nodes have to be cubes.
    QDVector4a mSize;
    QDVector4a mMax;
    QDVector4a mMin;
    oct_node* mParent;
    std::uint8_t mOctant;
    // Slots 0 to mChildCount - 1 are in use and the others are null, which the root relies on when
    // it grows.
    oct_node* mChild[8];
    // Maps an octant to its slot in mChild, or to NO_CHILD_NODES.
    std::uint8_t mChildMap[8];
    std::uint32_t mChildCount = 0;
    element_list mData;
};

// The top node of an octree: grows to take elements outside it and never
// counts as a leaf.
template <class T> class QDOctreeRoot : public QDOctreeNode<T>
{
public:
    using BaseType = QDOctreeNode<T>;
    using oct_node = QDOctreeNode<T>;

    static constexpr float MAX_ELEMENT_RADIUS = 4096.f;
    // Limits the distance from the root's current centre on each axis separately, and with it the
    // number of growth steps.
    static constexpr float MAX_DISTANCE = 1024.f * 1024.f;

    QDOctreeRoot(const QDVector4a& center, const QDVector4a& size, oct_node* parent = nullptr)
        : BaseType(center, size, parent)
    {
    }

    bool isLeaf() const override { return false; }

    // Collapses a single empty non-leaf child into the root; false when it
    // did, true when there was nothing to collapse.
    bool balance() override
    {
        if (this->mChildCount != 1)
        {
            return true;
        }
        oct_node* child = this->mChild[0];
        if (child->isLeaf() || child->getElementCount() != 0)
        {
            return true;
        }
        // The root takes over the child's cube, so the octants of the grandchildren, which are
        // relative to that centre, remain correct.
        this->mCenter = child->getCenter();
        this->mSize = child->getSize();
        this->updateMinMax();

        this->mChild[0] = nullptr;
        this->mChildCount = 0;
        this->mChildMap[child->getOctant()] = BaseType::NO_CHILD_NODES;
        this->adoptChildren(child);
        // The child has handed over its children by now, so its destructor leaves them alone.
        delete child;
        return false;
    }

    // Returns false on every path, whether the element was stored or not; its bin index tells
    // whether it has a place.
    bool insert(T* data) override
    {
        if (!data)
        {
            QD_LOG_WARN() << "!!! INVALID ELEMENT ADDED TO OCTREE ROOT !!!";
            return false;
        }
        const float radius = data->getBinRadius();
        if (!(radius <= MAX_ELEMENT_RADIUS))
        {
            QD_LOG_WARN() << "!!! ELEMENT EXCEEDS MAXIMUM SIZE IN OCTREE ROOT !!!";
            return false;
        }
        const QDVector4a& pos = data->getPositionGroup();
        for (int axis = 0; axis < 3; ++axis)
        {
            // Written so that a position that is not a number is refused too.
            if (!(std::fabs(pos[axis] - this->mCenter[axis]) < MAX_DISTANCE))
            {
                return false;
            }
        }

        if (this->mSize[0] > radius && this->isInside(pos))
        {
            oct_node* node = this->getNodeAt(pos, radius);
            if (node == this)
            {
                // Calls the base version explicitly; the override would arrive at this same branch
                // again without end.
                BaseType::insert(data);
            }
            else if (node->isInside(pos))
            {
                node->insert(data);
            }
            else
            {
                QD_LOG_WARN() << "Failed to insert data at child node";
            }
            return false;
        }

        // Growing cannot reach the element from a cube without extent.
        if (!(this->mSize[0] > 0.f))
        {
            QD_LOG_WARN() << "Octree insertion failed! Root expansion failed.";
            return false;
        }

        // Without children no existing cube has to be preserved, so the root is simply enlarged in
        // place.
        if (this->mChildCount == 0)
        {
            while (!(this->mSize[0] > radius && this->isInside(pos)))
            {
                // Stepping by the old half-size and then doubling it makes the old cube one octant
                // of the new one. Centre 0, half-size 8 and position 20 give centre 8 and
                // half-size 16, covering -8 to 24.
                this->mCenter = BaseType::stepToward(this->mCenter, pos, this->mSize[0]);
                this->mSize.mul(2.f);
                this->updateMinMax();
            }
            BaseType::insert(data);
            return false;
        }

        while (!(this->mSize[0] > radius && this->isInside(pos)))
        {
            const QDVector4a oldCenter = this->mCenter;
            const QDVector4a oldSize = this->mSize;
            this->mCenter = BaseType::stepToward(oldCenter, pos, oldSize[0]);
            this->mSize.mul(2.f);
            this->updateMinMax();

            // This node takes the place of the old root cube. It is created after the centre has
            // moved because its octant is measured from the new centre.
            oct_node* node = new oct_node(oldCenter, oldSize, this, this->getOctant(oldCenter));
            this->mChildCount = 0;
            for (std::uint32_t i = 0; i < 8; ++i)
            {
                this->mChildMap[i] = BaseType::NO_CHILD_NODES;
            }
            // Looks at all eight pointers because the count is already reset. The children keep
            // their octants, as the new node has the old centre.
            for (std::uint32_t i = 0; i < 8; ++i)
            {
                if (this->mChild[i])
                {
                    oct_node* child = this->mChild[i];
                    this->mChild[i] = nullptr;
                    node->adoptChild(child);
                }
            }
            // Listeners are told only after the new node has received the old children.
            this->addChild(node);
        }
        // The root is now large enough, so this call takes the getNodeAt branch above.
        return insert(data);
    }

};

// Visits a node, then traverses its children in order.
template <class T> class QDOctreeTraveler
{
public:
    virtual ~QDOctreeTraveler() = default;

    virtual void traverse(const QDOctreeNode<T>* node)
    {
        visit(node);
        for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
        {
            // Recurses through the virtual function, so an override also decides the order inside
            // each subtree.
            traverse(node->getChild(i));
        }
    }

    virtual void visit(const QDOctreeNode<T>* node) = 0;
};

// Traverses a node's children first, then visits the node.
template <class T> class QDOctreeTravelerDepthFirst : public QDOctreeTraveler<T>
{
public:
    void traverse(const QDOctreeNode<T>* node) override
    {
        for (std::uint32_t i = 0; i < node->getChildCount(); ++i)
        {
            traverse(node->getChild(i));
        }
        // Visiting last lets a visitor combine results already gathered from the children.
        this->visit(node);
    }
};

#endif
