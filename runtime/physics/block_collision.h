// Collision of block parts: box against box with the seams between blocks of one object
// smoothed out, and sphere against box. Registered with the dispatcher by the physics layer.
#pragma once
#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/NarrowPhaseCollision/btDiscreteCollisionDetectorInterface.h>
#include "runtime/physics/block_shape.h"

// Contact routine between two block boxes (separating axes with seam penalties).
struct btBlockBlockDetector : public btDiscreteCollisionDetectorInterface {
    const btBlockShape* m_block1;
    const btBlockShape* m_block2;

    btBlockBlockDetector(const btBlockShape* block1, const btBlockShape* block2)
        : m_block1(block1), m_block2(block2)
    {
    }
    void getClosestPoints(const ClosestPointInput& input, Result& output, btIDebugDraw* debugDraw,
                          bool swapResults) override;
};

class btBlockBlockCollisionAlgorithm : public btActivatingCollisionAlgorithm {
    bool m_ownManifold;
    btPersistentManifold* m_manifoldPtr;

public:
    btBlockBlockCollisionAlgorithm(btPersistentManifold* mf,
                                   const btCollisionAlgorithmConstructionInfo& ci,
                                   const btCollisionObjectWrapper* body0Wrap,
                                   const btCollisionObjectWrapper* body1Wrap);
    ~btBlockBlockCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0Wrap,
                          const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return btScalar(1);
    }
    void getAllContactManifolds(btManifoldArray& manifoldArray) override
    {
        if (m_manifoldPtr && m_ownManifold)
            manifoldArray.push_back(m_manifoldPtr);
    }

    struct CreateFunc : public btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };
};

class btSphereBlockCollisionAlgorithm : public btActivatingCollisionAlgorithm {
    bool m_ownManifold;
    btPersistentManifold* m_manifoldPtr;
    bool m_isSwapped;  // the block comes first, the sphere second

public:
    btSphereBlockCollisionAlgorithm(btPersistentManifold* mf,
                                    const btCollisionAlgorithmConstructionInfo& ci,
                                    const btCollisionObjectWrapper* body0Wrap,
                                    const btCollisionObjectWrapper* body1Wrap, bool isSwapped);
    ~btSphereBlockCollisionAlgorithm() override;

    void processCollision(const btCollisionObjectWrapper* body0Wrap,
                          const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override;
    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return btScalar(1);
    }
    void getAllContactManifolds(btManifoldArray& manifoldArray) override
    {
        if (m_manifoldPtr && m_ownManifold)
            manifoldArray.push_back(m_manifoldPtr);
    }

    struct CreateFunc : public btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override;
    };
};

// Distance between a sphere and a block, the block's covered faces left open. Point and normal
// (on the block, towards the sphere) in world space; distance negative when they overlap.
// False when they are farther apart than maxContactDistance, or when the centre lies beyond
// covered faces only (the neighbouring block answers for that side).
bool block_sphere_distance(const btBlockShape* block, const btTransform& blockTransform,
                           const btVector3& sphereCentre, btScalar radius,
                           btScalar maxContactDistance, btVector3& pointOnBlock,
                           btVector3& normal, btScalar& distance);

// The dispatcher's algorithm pool must hold the block algorithms: the configuration is built
// with this element size at least.
enum { BLOCK_ALGORITHM_MAX_SIZE = 64 };
static_assert(sizeof(btBlockBlockCollisionAlgorithm) <= BLOCK_ALGORITHM_MAX_SIZE, "pool element");
static_assert(sizeof(btSphereBlockCollisionAlgorithm) <= BLOCK_ALGORITHM_MAX_SIZE, "pool element");
